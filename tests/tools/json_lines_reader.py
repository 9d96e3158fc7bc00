#!/usr/bin/python3
"""Reads a run's -json output as a program would, and prints what it understood.

Every line must be UTF-8 and one JSON object. For each model object it prints "<verdict> <name>", the name being
the path, or "<path>:<member>" for an archive member, with the bytes a name stood for got back from the
surrogate escapes; for a failure of no model "<verdict> <path> (no model)"; for the summary object
"summary <models>". The last line must be the summary. Exit status 1, with the reason, on anything else.
"""
import json
import sys

MODEL_KEYS = ["path", "member", "container", "verdict", "version", "bytes", "reason"]


def name_bytes(text):
    return text.encode("utf-8", "surrogateescape")


def main():
    out = sys.stdout.buffer
    lines = sys.stdin.buffer.read().split(b"\n")
    if lines[-1] != b"":
        sys.exit("the output does not end with a newline")
    lines = lines[:-1]
    if not lines:
        sys.exit("no lines")
    for number, raw in enumerate(lines, 1):
        text = raw.decode("utf-8")  # strict: every line is UTF-8
        record = json.loads(text)
        if not isinstance(record, dict):
            sys.exit(f"line {number} is not an object")
        if "summary" in record:
            if number != len(lines):
                sys.exit(f"line {number}: a summary before the last line")
            out.write(b"summary %d\n" % record["summary"]["models"])
            continue
        if record.get("member", 0) is None and "container" not in record:
            out.write(b"%s %s (no model)\n" % (record["verdict"].encode(), name_bytes(record["path"])))
            continue
        if list(record.keys()) != MODEL_KEYS:
            sys.exit(f"line {number}: keys {list(record.keys())}")
        if record["container"] not in ("plain", "lz41"):
            sys.exit(f"line {number}: container {record['container']}")
        name = name_bytes(record["path"])
        if record["member"] is not None:
            name += b":" + name_bytes(record["member"])
        out.write(b"%s %s\n" % (record["verdict"].encode(), name))
    if not lines[-1].startswith(b'{"summary"'):
        sys.exit("the last line is not the summary")


if __name__ == "__main__":
    main()
