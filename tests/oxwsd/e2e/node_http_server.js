// Node's own HTTP server (its llhttp parser), for the framing comparison of
// test_oxwsd_framing.py: every request it can read gets "200 OK" once its body is read;
// one it cannot read gets node's own "400 Bad Request" and the close. Prints "PORT <n>"
// once it listens on a free loopback port; ends when its standard input closes.
"use strict";
const http = require("http");

// The Host check is no framing matter: requests without Host are answered too.
const server = http.createServer({ requireHostHeader: false }, (request, response) => {
  request.on("data", () => {});
  request.on("end", () => {
    response.writeHead(200, { "Content-Length": "0" });
    response.end();
  });
});
server.listen(0, "127.0.0.1", () => {
  process.stdout.write("PORT " + server.address().port + "\n");
});
process.stdin.on("end", () => process.exit(0));
process.stdin.resume();
