// Node's own HTTP client sending a chunked request with trailer fields, as a client that
// signs or checksums what it streams does: node node_chunked_client.js <url> <body>.
// The body goes in two writes (each a chunk), then the trailer; prints the answer's status
// and body as one JSON line.
"use strict";
const http = require("http");

const [url, body] = process.argv.slice(2);
const request = http.request(url, {
  method: "POST",
  headers: { "Content-Type": "application/json", Trailer: "X-Content-Checksum" },
});
request.on("response", (response) => {
  let text = "";
  response.setEncoding("utf8");
  response.on("data", (piece) => { text += piece; });
  response.on("end", () => {
    process.stdout.write(JSON.stringify({ status: response.statusCode, body: text }) + "\n");
  });
});
request.on("error", (error) => {
  process.stderr.write(String(error) + "\n");
  process.exit(1);
});
const half = Math.floor(body.length / 2);
request.write(body.slice(0, half));
request.write(body.slice(half));
request.addTrailers({ "X-Content-Checksum": "sha256=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=" });
request.end();
