#!/usr/bin/env python3
"""Checks that every registered test carries a label (unit or integration,
and optionally slow) and a timeout, and runs with OMP_NUM_THREADS set:

    ctest --preset dev --show-only=json-v1 | tools/setup/check-test-properties.py

Exits 1, naming the tests, when any lacks one of them.
"""
import json
import sys

KINDS = {"unit", "integration"}


def main():
    tests = json.load(sys.stdin)["tests"]
    bad = []
    for t in tests:
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        labels = set(props.get("LABELS", []))
        missing = []
        if len(labels & KINDS) != 1 or not labels <= KINDS | {"slow"}:
            missing.append(f"labels {sorted(labels)} (one of unit, integration; slow besides)")
        if not props.get("TIMEOUT"):
            missing.append("no timeout")
        if not any(e.startswith("OMP_NUM_THREADS=") for e in props.get("ENVIRONMENT", [])):
            missing.append("no OMP_NUM_THREADS")
        if missing:
            bad.append(f"{t['name']}: {', '.join(missing)}")
    for line in bad:
        print(line, file=sys.stderr)
    print(f"{len(tests)} tests, {len(tests) - len(bad)} with labels, timeout and OMP_NUM_THREADS")
    return 1 if bad or not tests else 0


if __name__ == "__main__":
    sys.exit(main())
