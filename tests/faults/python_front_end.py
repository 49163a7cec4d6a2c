#!/usr/bin/env python3
"""The Python module as a front end of the table of user faults: one routine called with keyword
arguments given as JSON, as a user's script would call it.

  python_front_end.py ROUTINE 'JSON'

JSON is an object of the routine's keyword arguments; "args" holds its positional ones. A string
"@NAME" stands for the numbers of the file NAME of the working directory, one a line; an object
{"BackgroundModel": {...}} for upperlim.BackgroundModel(**{...}). Prints the result's repr and exits 0;
a bad argument (ValueError, TypeError) exits 1, a table error (upperlim.TableError) 2, an interrupt
130, each with "upperlim: <kind>: <message>" on standard error.
"""
import json
import sys

import upperlim


def value(v):
    if isinstance(v, str) and v.startswith("@"):
        with open(v[1:]) as f:
            return [float(line) for line in f if line.strip()]
    if isinstance(v, dict) and list(v) == ["BackgroundModel"]:
        return upperlim.BackgroundModel(**{k: value(x) for k, x in v["BackgroundModel"].items()})
    if isinstance(v, list):
        return [value(x) for x in v]
    return v


def main():
    routine = getattr(upperlim, sys.argv[1])
    kwargs = json.loads(sys.argv[2]) if len(sys.argv) > 2 else {}
    try:
        args = [value(a) for a in kwargs.pop("args", [])]
        result = routine(*args, **{k: value(v) for k, v in kwargs.items()})
    except (ValueError, TypeError) as e:
        print(f"upperlim: {type(e).__name__}: {e}", file=sys.stderr)
        return 1
    except upperlim.TableError as e:
        print(f"upperlim: TableError: {e}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print("upperlim: interrupted", file=sys.stderr)
        return 130
    print(repr(result))
    return 0


if __name__ == "__main__":
    sys.exit(main())
