#!/usr/bin/env python3
"""Drives vx8 --json the way a production handler would.

    vx8_consumer.py [--schema FILE] [--strict] -- vx8 [--virtual=...] COMMAND [options]

Runs the command with --json added, reads one event per line as it comes,
shows each phase's progress, collects the per-module results and ends with
vx8's own exit status. Every event is checked against the schema of
docs/vx8.md (vx8-events.schema.json beside this file); with --strict an
event that does not fit ends the run with status 4. Only the standard
library is used: the checker below knows the parts of JSON Schema that the
schema uses (oneOf, const, enum, type, required, minimum, maximum, items).
"""
import argparse
import json
import pathlib
import subprocess
import sys

TYPES = {"object": dict, "array": list, "string": str, "boolean": bool, "integer": int}


def fits(value, schema):
    """The reasons `value` does not fit `schema` (empty: it fits)."""
    if "oneOf" in schema:
        # The variants differ by the event name: check the one it names.
        named = [s for s in schema["oneOf"] if s["properties"]["event"].get("const") == value.get("event")]
        return fits(value, named[0]) if named else ["unknown event %r" % value.get("event")]
    problems = []
    if "const" in schema and value != schema["const"]:
        problems.append("%r is not %r" % (value, schema["const"]))
    if "enum" in schema and value not in schema["enum"]:
        problems.append("%r is not one of %r" % (value, schema["enum"]))
    kind = TYPES.get(schema.get("type"))
    if kind and (not isinstance(value, kind) or (kind is int and isinstance(value, bool))):
        return problems + ["%r is not of type %s" % (value, schema["type"])]
    if "minimum" in schema and value < schema["minimum"]:
        problems.append("%r is below %r" % (value, schema["minimum"]))
    if "maximum" in schema and value > schema["maximum"]:
        problems.append("%r is above %r" % (value, schema["maximum"]))
    if isinstance(value, dict):
        problems += ["missing %r" % k for k in schema.get("required", []) if k not in value]
        for key, sub in schema.get("properties", {}).items():
            if key in value:
                problems += ["%s: %s" % (key, p) for p in fits(value[key], sub)]
        problems += ["unexpected member %r" % k for k in value if k not in schema.get("properties", {})]
    if isinstance(value, list) and "items" in schema:
        for item in value:
            problems += fits(item, schema["items"])
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--schema", default=str(pathlib.Path(__file__).with_name("vx8-events.schema.json")))
    parser.add_argument("--strict", action="store_true", help="exit 4 when an event does not fit the schema")
    parser.add_argument("command", nargs=argparse.REMAINDER, help="-- vx8 [options] COMMAND ...")
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no vx8 command given")
    schema = json.loads(pathlib.Path(args.schema).read_text())

    # --json goes before the subcommand, like every global option.
    process = subprocess.Popen(command[:1] + ["--json"] + command[1:], stdout=subprocess.PIPE, text=True)
    bad = 0
    results = {}
    summary = None
    phase = None
    for line in process.stdout:
        event = json.loads(line)
        problems = fits(event, schema)
        if problems:
            bad += 1
            print("does not fit the schema: %s (%s)" % (line.strip(), "; ".join(problems)), file=sys.stderr)
        kind = event.get("event")
        if kind == "progress":
            if event["title"] != phase:
                phase = event["title"]
            if event["done"] == event["total"]:
                print("%s: done" % phase)
        elif kind == "log" and event["level"] >= 3:
            print("log: %s" % event["text"])
        elif kind == "box":
            print("box (%s): %s -> %s" % (event["icon"], event["text"], event["answer"]))
        elif kind == "module":
            results[event["module"]] = event["result"] + (" (%s)" % event["detail"] if "detail" in event else "")
        elif kind == "summary":
            summary = event
        elif kind in ("device", "info"):
            print(json.dumps(event))
    status = process.wait()

    for module in sorted(results):
        print("module %d: %s" % (module, results[module]))
    if summary:
        print("%s: %d passed, %d failed, completed: %s, status %d" % (
            summary["operation"], summary["passed"], summary["failed"], summary["completed"], summary["status"]))
        if summary["status"] != status:
            print("the summary says status %d, vx8 exited with %d" % (summary["status"], status), file=sys.stderr)
            bad += 1
    if bad and args.strict:
        return 4
    return status


if __name__ == "__main__":
    sys.exit(main())
