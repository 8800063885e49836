"""Checks JSON texts with Python's own parser, held to the strict grammar: UTF-8, no NaN or
Infinity, no member name twice in one object.

Usage: json_strict.py FILE, where FILE holds one JSON text a line, hex-encoded. Prints one
line per text: "OK", or "ERROR" and the parser's complaint.
"""

import json
import sys


def refuse_constant(name):
    raise ValueError("%s is no JSON value" % name)


def unique_members(pairs):
    names = [name for name, _ in pairs]
    if len(names) != len(set(names)):
        raise ValueError("a member name appears twice")
    return dict(pairs)


def check(data):
    try:
        json.loads(data.decode("utf-8"), parse_constant=refuse_constant, object_pairs_hook=unique_members)
        return "OK"
    except ValueError as error:  # JSONDecodeError and UnicodeDecodeError are ValueErrors
        return "ERROR %s" % " ".join(str(error).split())


def main():
    with open(sys.argv[1], "rb") as source:
        for line in source.read().splitlines():
            print(check(bytes.fromhex(line.decode("ascii"))), flush=True)


if __name__ == "__main__":
    main()
