#!/usr/bin/env python3
"""Validates JSON documents against a JSON Schema (draft 2020-12).

Usage: validate_json.py SCHEMA DOCUMENT...
Prints one line per finding ("DOCUMENT: path: message") and exits 0 when every document is
valid, 1 when one is not, 2 when the validator itself cannot run (no jsonschema module, a schema
that is not one, a file that cannot be read). A missing validator is a failure, never a pass.
"""
import json
import sys


def main(argv):
    if len(argv) < 3:
        print("usage: validate_json.py SCHEMA DOCUMENT...")
        return 2
    try:
        import jsonschema
    except ImportError as e:
        print(f"the jsonschema module is missing (Debian package python3-jsonschema): {e}")
        return 2
    try:
        with open(argv[1], encoding="utf-8") as f:
            schema = json.load(f)
        jsonschema.Draft202012Validator.check_schema(schema)
    except Exception as e:  # noqa: BLE001 - every way of failing is reported the same
        print(f"{argv[1]}: not a usable schema: {e}")
        return 2
    validator = jsonschema.Draft202012Validator(schema)
    invalid = False
    for name in argv[2:]:
        try:
            with open(name, encoding="utf-8") as f:
                document = json.load(f)
        except Exception as e:  # noqa: BLE001
            print(f"{name}: cannot be read as JSON: {e}")
            return 2
        for error in sorted(validator.iter_errors(document), key=lambda e: list(e.path)):
            invalid = True
            path = "/".join(str(p) for p in error.path)
            print(f"{name}: /{path}: {error.message[:300]}")
    return 1 if invalid else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
