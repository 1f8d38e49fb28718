#!/usr/bin/env python3
"""Validates experiment files against vrnx-sim's JSON Schema with a standard
validator (python3-jsonschema, draft 2020-12), one line per file:
"FILE: valid" or "FILE: invalid: REASON".

Usage: validate_schema.py SCHEMA FILE...
"""
import json
import sys

import jsonschema

with open(sys.argv[1], encoding="utf-8") as f:
    schema = json.load(f)
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)
for path in sys.argv[2:]:
    with open(path, encoding="utf-8") as f:
        document = json.load(f)
    error = jsonschema.exceptions.best_match(validator.iter_errors(document))
    if error is None:
        print("%s: valid" % path)
    else:
        print("%s: invalid: %s" % (path, error.message.replace("\n", " ")))
