#!/usr/bin/env python3
"""Runs the rows of the table of user faults (user_faults.json) against one front end.

  run_user_faults.py --front-end upperlim --program PATH --tables DIR [--table FILE] [--only NAME]
  run_user_faults.py --front-end python --command "python3 runner.py" --tables DIR

Each row of that front end runs in a fresh working directory set up as the row says, with the
program copied into its bin/ (so that no table is found beside the program) and UPPERLIM_TABLES
pointing nowhere: the tables are the seven files of DIR linked into the working directory, those the
row changes copied. A row passes when the exit status, the message fragment, the texts that must be
absent, ULoutput and standard output are as the row says. A row marked xfail is expected to fail:
it shows as XFAIL (and XPASS once it passes); it does not fail the run. Every child gets a timeout
and, unless the sanitizers are in use (ASAN_OPTIONS set: they reserve address space no bound can
hold), an address-space bound of 4 GiB. The exit status is 1 when any unmarked row failed.

Another front end (the Python module) adds rows with its own value of front_end and is run with
--command: the words of that command, then the row's arguments, run in the working directory as they
are (nothing copied: a table file a row removes may then be found where the program is installed).
"""
import argparse
import json
import os
import resource
import shlex
import shutil
import subprocess
import sys
import tempfile

TABLES = ["CMaxf.txt", "CMaxfLow.txt", "CMaxflowNew.txt", "CLtable.txt", "CLtableNew.txt",
          "ymintable.txt", "y_vs_CLf.txt"]
EARLIER = " 0.100000E+01 0.000000E+00    0               0               1 0.000000E+00 0.000000E+00\n"
MEMORY_BOUND = 4 << 30


def generated(recipe):
    text = recipe.get("header", "")
    if "evenly" in recipe:
        n = recipe["evenly"]
        text += "".join("%.6f\n" % ((i - 0.5) / n) for i in range(1, n + 1))
    if "line" in recipe:
        text += recipe["line"] * recipe["count"]
    return text


def set_up(row, work, tables, program):
    for name in TABLES:
        src = os.path.join(tables, name)
        if name in row.get("tables_copy", {}):
            shutil.copyfile(os.path.join(tables, row["tables_copy"][name]), os.path.join(work, name))
        elif name not in row.get("tables_remove", []):
            os.symlink(os.path.abspath(src), os.path.join(work, name))
    manifest = os.path.join(tables, "MANIFEST.txt")
    if os.path.exists(manifest):
        os.symlink(os.path.abspath(manifest), os.path.join(work, "MANIFEST.txt"))
    for name, text in row.get("files", {}).items():
        with open(os.path.join(work, name), "w") as f:
            f.write(text)
    for name, recipe in row.get("generate", {}).items():
        with open(os.path.join(work, name), "w") as f:
            f.write(generated(recipe))
    for name, target in row.get("links", {}).items():
        os.symlink(target, os.path.join(work, name))
    if row["front_end"] == "upperlim":
        with open(os.path.join(work, "ULoutput"), "w") as f:
            f.write(EARLIER)
    if program is None:
        return None
    os.mkdir(os.path.join(work, "bin"))
    copy = os.path.join(work, "bin", os.path.basename(program))
    shutil.copy2(program, copy)
    return [copy]


def run(row, work, command, sanitized):
    env = dict(os.environ)
    env["UPPERLIM_TABLES"] = "/nonexistent"
    env.pop("UPPERLIM_VERBOSE", None)
    env.update(row.get("env", {}))
    stdin_source = row.get("stdin")
    stdin = subprocess.DEVNULL
    if stdin_source is not None and stdin_source.startswith("/dev/"):
        stdin = open(stdin_source, "rb")
    elif stdin_source is not None:
        stdin = subprocess.PIPE
    redirect = row.get("redirect", "")
    out_path = os.path.join(work, ".stdout")
    err_path = os.path.join(work, ".stderr")
    stdout = open("/dev/full", "wb") if redirect == ">/dev/full" else open(out_path, "wb")
    stderr = open(err_path, "wb")
    # A closed descriptor: the child closes it itself before the program starts.
    close_fd = {">&-": 1, "2>&-": 2}.get(redirect)

    def prepare():
        if not sanitized:
            resource.setrlimit(resource.RLIMIT_AS, (MEMORY_BOUND, MEMORY_BOUND))
        if close_fd is not None:
            os.close(close_fd)

    timed_out = False
    try:
        p = subprocess.Popen(command + row.get("args", []), cwd=work, env=env, stdin=stdin, stdout=stdout,
                             stderr=stderr, preexec_fn=prepare, start_new_session=True)
        try:
            if stdin is subprocess.PIPE:
                p.communicate(stdin_source.encode(), timeout=row.get("timeout", 20))
            else:
                p.wait(timeout=row.get("timeout", 20))
        except subprocess.TimeoutExpired:
            timed_out = True
            os.killpg(p.pid, 9)
            p.wait()
        status = p.returncode
    finally:
        stdout.close()
        stderr.close()
        if stdin not in (subprocess.DEVNULL, subprocess.PIPE):
            stdin.close()

    def text(path):
        try:
            with open(path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""
    return status, timed_out, text(out_path), text(err_path)


def written_files(work, row):
    """The text of every regular file the run may have written (not the tables, inputs or links)."""
    given = set(TABLES) | {"MANIFEST.txt"} | set(row.get("files", {})) | set(row.get("generate", {})) | set(row.get("links", {}))
    out = {}
    for name in os.listdir(work):
        path = os.path.join(work, name)
        if name in given or name.startswith(".") or not os.path.isfile(path) or os.path.islink(path):
            continue
        with open(path, "rb") as f:
            out[name] = f.read(1 << 20).decode("utf-8", "replace")
    return out


def check(row, status, timed_out, out, err, files):
    problems = []
    if timed_out:
        problems.append("no end within %s s" % row.get("timeout", 20))
    wanted = row["status"] if isinstance(row["status"], list) else [row["status"]]
    if status not in wanted:
        problems.append("exit status %s, expected %s" % (status, " or ".join(map(str, wanted))))
    said = out + err
    if row.get("message") and not any(m in said for m in row["message"]):
        problems.append("none of %s in what it said: %r" % (row["message"], said[-300:]))
    for bad in row.get("absent", []):
        for where, t in [("stdout", out), ("stderr", err)] + sorted(files.items()):
            if bad in t:
                problems.append("%r found in %s" % (bad, where))
    for bad in row.get("absent_in_files", []):
        for where, t in sorted(files.items()):
            if bad in t:
                problems.append("%r found in %s" % (bad, where))
    want = row.get("uloutput")
    if want is not None:
        now = files.get("ULoutput")
        if want == "unchanged" and now != EARLIER:
            problems.append("ULoutput changed: %r" % now)
        if want == "one_line_more":
            line = (now or "")[len(EARLIER):]
            if not (now or "").startswith(EARLIER) or line.count("\n") != 1 or len(line) != 90:
                problems.append("ULoutput is not its earlier line and one whole result line: %r" % now)
        if want == "no_file" and now is not None:
            problems.append("ULoutput was created")
    if row.get("stdout") == "empty" and out:
        problems.append("standard output is not empty: %r" % out[:300])
    if row.get("stdout") == "one_line" and out.count("\n") != 1:
        problems.append("standard output is not one line: %r" % out[:300])
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--front-end", required=True)
    which = ap.add_mutually_exclusive_group(required=True)
    which.add_argument("--program", help="the program, copied into the working directory's bin/")
    which.add_argument("--command", help="the command that runs a row's arguments, as shell words")
    ap.add_argument("--tables", required=True)
    ap.add_argument("--table", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "user_faults.json"))
    ap.add_argument("--only")
    args = ap.parse_args()
    with open(args.table) as f:
        rows = [r for r in json.load(f)["rows"] if r["front_end"] == args.front_end]
    if args.only:
        rows = [r for r in rows if r["name"] == args.only]
    if not rows:
        print("no rows for front end %s" % args.front_end)
        return 1
    sanitized = "ASAN_OPTIONS" in os.environ or "TSAN_OPTIONS" in os.environ
    counts = {"PASS": 0, "FAIL": 0, "XFAIL": 0, "XPASS": 0, "SKIP": 0}
    for row in rows:
        label = "%s [%s]" % (row["name"], args.front_end)
        if sanitized and row.get("xfail") and row.get("memory_bomb_when_broken"):
            counts["SKIP"] += 1
            print("SKIP   %s: expected to fail (%s) and to take the machine's memory under the sanitizers"
                  % (label, row["xfail"]))
            continue
        work = tempfile.mkdtemp(prefix="ul-fault-")
        try:
            copy = set_up(row, work, args.tables, args.program)
            command = copy if copy is not None else shlex.split(args.command)
            status, timed_out, out, err = run(row, work, command, sanitized)
            problems = check(row, status, timed_out, out, err, written_files(work, row))
        finally:
            shutil.rmtree(work, ignore_errors=True)
        if row.get("xfail"):
            verdict = "XPASS" if not problems else "XFAIL"
        else:
            verdict = "PASS" if not problems else "FAIL"
        counts[verdict] += 1
        note = ""
        if verdict == "XFAIL":
            note = ": expected to fail: " + row["xfail"]
        elif verdict == "XPASS":
            note = ": passes now; take off its xfail mark (" + row["xfail"] + ")"
        print("%-6s %s%s" % (verdict, label, note))
        for p in problems:
            print("         " + p)
    print(", ".join("%d %s" % (n, k) for k, n in counts.items()))
    return 1 if counts["FAIL"] else 0


if __name__ == "__main__":
    sys.exit(main())
