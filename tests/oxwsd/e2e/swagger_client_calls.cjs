"use strict";
// Calls every operation of the web daemon's Swagger description the way a generated client
// would: npm's swagger-client loads /api/swagger.json, builds and sends each request with
// Basic credentials, and ajv checks every answer against the schema that the description
// lists for its status. Prints one JSON object: the operations, what each answered and the
// mismatches found.
//
//   node swagger_client_calls.cjs DAEMON_URL BROWSER_DIR USER PASSWORD
//
// BROWSER_DIR holds the node_modules that scripts/setup.sh installs (tests/oxwsd/browser).

const path = require("path");
const {createRequire} = require("module");

const [, , daemonURL, browserDir, user, password] = process.argv;
const need = createRequire(path.join(path.resolve(browserDir), "package.json"));
const SwaggerClient = need("swagger-client");
const Ajv = need("ajv");
const addFormats = need("ajv-formats");

const METHODS = ["get", "put", "post", "delete"];
const DEFINITIONS = "#/definitions/";
const PARAMETERS = "#/parameters/";

// A request value for a schema: the least a server must accept (required members only).
function sample(schema, definitions, depth = 0) {
  if (!schema || depth > 20) return null;
  if (schema.$ref) return sample(definitions[schema.$ref.slice(DEFINITIONS.length)], definitions, depth + 1);
  if (schema.enum) return schema.enum[0];
  if (schema.example !== undefined) return schema.example;
  switch (schema.type) {
    case "object": {
      const value = {};
      for (const name of schema.required || []) value[name] = sample((schema.properties || {})[name], definitions, depth + 1);
      return value;
    }
    case "array":
      return [];
    case "integer":
    case "number":
      return 1;
    case "boolean":
      return true;
    default:
      return schema.format === "date-time" ? "2026-01-15T08:30:00Z" : "x";
  }
}

// The schema with its references pointing into the registered description.
function anchored(schema) {
  return JSON.parse(JSON.stringify(schema), (key, value) =>
    key === "$ref" && typeof value === "string" && value.startsWith(DEFINITIONS) ? "swagger.json" + value : value);
}

async function answerOf(promise) {
  try {
    return await promise;
  } catch (error) {
    if (error.response) return error.response;
    throw error;
  }
}

function contentType(answer) {
  const headers = answer.headers || {};
  return String(headers["content-type"] || headers["Content-Type"] || "");
}

// What is wrong with an answer given the operation's listed responses; null when nothing.
function mismatchOf(answer, responses, validators, successOnly) {
  const listed = responses[String(answer.status)];
  if (!listed) return successOnly ? `status ${answer.status} is not listed` : checkBody(answer, responses.default, validators);
  if (successOnly && (answer.status < 200 || answer.status > 299)) return `status ${answer.status}: ${answer.text}`;
  return checkBody(answer, listed, validators);
}

function checkBody(answer, listed, validators) {
  if (!listed) return `status ${answer.status} is not listed and there is no default`;
  const text = answer.text || "";
  if (!listed.schema) return text === "" ? null : `status ${answer.status} lists no body but one came: ${text}`;
  if (listed.schema.type === "file") {
    if (text === "") return "a file answer without content";
    return /json/i.test(contentType(answer)) ? `a file labelled ${contentType(answer)}` : null;
  }
  if (!/^application\/json\b/i.test(contentType(answer))) return `a JSON answer labelled "${contentType(answer)}"`;
  let body;
  try {
    body = JSON.parse(text);
  } catch (error) {
    return `no JSON: ${text}`;
  }
  const validate = validators(listed.schema);
  return validate(body) ? null : `${JSON.stringify(validate.errors)} in ${text}`;
}

async function main() {
  const description = await (await fetch(`${daemonURL}/api/swagger.json`)).json();
  const ajv = new Ajv({strict: false, allErrors: true});
  addFormats(ajv);
  ajv.addSchema({$id: "swagger.json", definitions: description.definitions || {}});
  const compiled = new Map();
  const validators = schema => {
    const key = JSON.stringify(schema);
    if (!compiled.has(key)) compiled.set(key, ajv.compile(anchored(schema)));
    return compiled.get(key);
  };

  const client = await SwaggerClient({
    url: `${daemonURL}/api/swagger.json`,
    authorizations: {basicAuth: {username: user, password}},
  });
  const anonymous = await SwaggerClient({url: `${daemonURL}/api/swagger.json`});

  const report = {operations: [], mismatches: [], ids: []};
  for (const [pathKey, item] of Object.entries(description.paths || {})) {
    for (const method of METHODS) {
      const operation = item[method];
      if (!operation) continue;
      const listedResponses = operation.responses;
      report.ids.push(operation.operationId || "");
      const parameters = {};
      for (const listed of operation.parameters || []) {
        const parameter = listed.$ref ? description.parameters[listed.$ref.slice(PARAMETERS.length)] : listed;
        if (parameter.in === "path") parameters[parameter.name] = "1";
        else if (parameter.in === "body") parameters[parameter.name] = sample(parameter.schema, description.definitions);
        else if (parameter.required) parameters[parameter.name] = sample(parameter, description.definitions);
      }
      const answer = await answerOf(client.execute({operationId: operation.operationId, parameters}));
      const entry = {id: operation.operationId, method, path: pathKey, status: answer.status};
      report.operations.push(entry);
      const mismatch = mismatchOf(answer, listedResponses, validators, true);
      if (mismatch) report.mismatches.push({...entry, mismatch});
    }
  }

  // Errors are answers too: one without credentials, checked against the listed error.
  const first = report.operations.find(entry => entry.method === "get" && !entry.path.includes("{"));
  if (first) {
    const answer = await answerOf(anonymous.execute({operationId: first.id, parameters: {}}));
    const entry = {id: first.id, method: "get", path: first.path, status: answer.status, anonymous: true};
    report.operations.push(entry);
    if (answer.status !== 401) report.mismatches.push({...entry, mismatch: "no 401 without credentials"});
    const mismatch = mismatchOf(answer, description.paths[first.path].get.responses, validators, false);
    if (mismatch) report.mismatches.push({...entry, mismatch});
  }
  process.stdout.write(JSON.stringify(report) + "\n");
}

main().catch(error => {
  process.stdout.write(JSON.stringify({failure: String(error && error.stack || error)}) + "\n");
  process.exitCode = 1;
});
