#!/usr/bin/env python3
"""Byte-for-byte outputs of every program: each harness case plus a few more
(the demo's installation, a plain orvcheck) runs once, uninterrupted, on a
fresh copy of its sample, at a fixed "today" and time of day. The record
holds the exit status, stdout and stderr (the case directory written as
CASE, the run's duration as N) and a digest and mode of every file of the tree afterwards.

    outputs.py --record FILE          writes the record
    outputs.py --compare FILE         runs again and lists what differs

A restructuring of the code that must not change behaviour records before
and compares after.
"""

import argparse
import dataclasses
import hashlib
import json
import os
import re
import sys
import tempfile
from pathlib import Path

import orvharness as h

EXTRA = [
    h.Program("orvpack /R demo", "orvpack", args=("/R",),
              sample=("--conferences", "6", "--messages", "3000", "--users", "25"),
              statuses=(0, 1, 2), needs_today=True),
    h.Program("orvcheck", "orvcheck", sample=("--messages", "1500", "--aliases"),
              statuses=(0, 1, 2), spoil=h.spoil_for_orvcheck),
    h.Program("orvcheck clean", "orvcheck", sample=("--messages", "1500", "--aliases"),
              statuses=(0, 1, 2)),
    h.Program("listbin 3.3", "listbin", sample=("--release", "3.3", "--messages", "20"),
              statuses=(0, 1, 2)),
]


def tree_record(root):
    files = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in sorted(dirnames + filenames):
            path = Path(dirpath) / name
            rel = str(path.relative_to(root))
            mode = "%o" % (path.lstat().st_mode & 0o7777)
            if path.is_symlink():
                files[rel] = "link " + os.readlink(path)
            elif path.is_dir():
                files[rel] = "dir " + mode
            else:
                files[rel] = "%s %s" % (mode, hashlib.sha256(path.read_bytes()).hexdigest()[:16])
    return files


def record_of(bin_dir, program, work):
    template = h.build_template(bin_dir, program, work / "templates")
    case = h.copy_case(template, work / "case")
    # Every run at the same instant, so that dates written (a post, a log) repeat.
    fixed = dataclasses.replace(program, needs_today=True)
    outcome = h.run(bin_dir, fixed, case, timeout_s=300)
    def text(data):
        data = data.decode("utf-8", "replace").replace(str(case), "CASE")
        return re.sub(r"run took [0-9.]+ s", "run took N s", data)  # the machine's speed
    return {"status": outcome.status, "stdout": text(outcome.out), "stderr": text(outcome.err),
            "tree": tree_record(case)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--record", metavar="FILE")
    mode.add_argument("--compare", metavar="FILE")
    parser.add_argument("--bin", default=str(h.default_bin_dir()))
    args = parser.parse_args()

    programs = h.available_programs(args.bin) + EXTRA
    with tempfile.TemporaryDirectory(prefix="orvbbs-outputs-") as work:
        records = {p.name: record_of(args.bin, p, Path(work)) for p in programs}

    if args.record:
        Path(args.record).write_text(json.dumps(records, indent=1, sort_keys=True) + "\n")
        print("%d programs recorded in %s" % (len(records), args.record))
        return 0

    expected = json.loads(Path(args.compare).read_text())
    differing = 0
    for name in sorted(set(expected) | set(records)):
        a, b = expected.get(name), records.get(name)
        if a == b:
            continue
        differing += 1
        print("%s:" % name)
        if a is None or b is None:
            print("  only in the %s" % ("new run" if a is None else "record"))
            continue
        for key in ("status", "stdout", "stderr"):
            if a[key] != b[key]:
                print("  %s: %r\n   now %r" % (key, a[key], b[key]))
        for rel in sorted(set(a["tree"]) | set(b["tree"])):
            if a["tree"].get(rel) != b["tree"].get(rel):
                print("  %s: %s -> %s" % (rel, a["tree"].get(rel), b["tree"].get(rel)))
    print("%d of %d programs differ" % (differing, len(records)))
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
