#!/usr/bin/env python3
"""Checks a Swagger 2.0 description written by the C++ side with readers that share nothing
with it: Python's json module held to the strict grammar, and the Swagger 2.0 validator package.

  swagger_check.py FILE        FILE holds the description (or "-": read it from standard input)
  swagger_check.py --url URL   the description fetched over HTTP (the daemon's /api/swagger.json)

Besides the validator's own checks, in the same run:
  - the text is one JSON object, UTF-8, without a member name twice in one object;
  - every "$ref" in the document resolves to a member of the document;
  - every path parameter is "required": true, and every "{name}" of a path is declared as a
    path parameter of each of its operations; no operation has two body parameters.

Prints "OK" and exits 0, or prints one line per fault and exits 1.
"""

import json
import sys
import urllib.request


def strict_object(pairs):
    names = [name for name, _ in pairs]
    duplicates = sorted({name for name in names if names.count(name) > 1})
    if duplicates:
        raise ValueError("member names given twice: %s" % duplicates)
    return dict(pairs)


def refuse_constant(name):
    raise ValueError("not JSON: %s" % name)


def load(data):
    return json.loads(data.decode("utf-8"), object_pairs_hook=strict_object, parse_constant=refuse_constant)


def resolve(document, reference):
    """The member a local JSON pointer names, or None."""
    if not reference.startswith("#/"):
        return None
    node = document
    for part in reference[2:].split("/"):
        part = part.replace("~1", "/").replace("~0", "~")
        if not isinstance(node, dict) or part not in node:
            return None
        node = node[part]
    return node


def references(node, where="#"):
    if isinstance(node, dict):
        for key, value in node.items():
            if key == "$ref" and isinstance(value, str):
                yield where, value
            else:
                yield from references(value, where + "/" + key)
    elif isinstance(node, list):
        for index, value in enumerate(node):
            yield from references(value, "%s/%d" % (where, index))


def template_names(path):
    names = []
    rest = path
    while "{" in rest:
        start = rest.index("{")
        end = rest.index("}", start)
        names.append(rest[start + 1:end])
        rest = rest[end + 1:]
    return names


def check_parameters(document):
    faults = []
    for path, item in document.get("paths", {}).items():
        for method, operation in item.items():
            parameters = [resolve(document, p["$ref"]) if "$ref" in p else p
                          for p in operation.get("parameters", [])]
            declared = set()
            bodies = 0
            for parameter in parameters:
                if parameter is None:
                    continue
                if parameter.get("in") == "path":
                    declared.add(parameter.get("name"))
                    if parameter.get("required") is not True:
                        faults.append("%s %s: path parameter %r is not required" % (method, path,
                                                                                    parameter.get("name")))
                if parameter.get("in") == "body":
                    bodies += 1
            for name in template_names(path):
                if name not in declared:
                    faults.append("%s %s: {%s} is no path parameter" % (method, path, name))
            if bodies > 1:
                faults.append("%s %s: %d body parameters" % (method, path, bodies))
    return faults


def check(data):
    try:
        document = load(data)
    except ValueError as error:
        return ["not strict JSON: %s" % error]
    if not isinstance(document, dict):
        return ["not a JSON object"]
    faults = ["%s: %s does not resolve" % (where, target)
              for where, target in references(document) if resolve(document, target) is None]
    faults += check_parameters(document)

    from swagger_spec_validator import validator20

    try:
        validator20.validate_spec(document)
    except Exception as error:  # the validator raises its own and jsonschema's errors
        faults.append("validator: %s: %s" % (type(error).__name__, str(error).splitlines()[0]))
    return faults


def main(argv):
    if len(argv) == 3 and argv[1] == "--url":
        with urllib.request.urlopen(argv[2], timeout=60) as answer:
            data = answer.read()
    elif len(argv) == 2:
        data = sys.stdin.buffer.read() if argv[1] == "-" else open(argv[1], "rb").read()
    else:
        print(__doc__)
        return 2
    faults = check(data)
    for fault in faults:
        print(fault)
    if not faults:
        print("OK")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
