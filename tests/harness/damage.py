#!/usr/bin/env python3
"""Damaged-input harness: the data files of sample installations are spoiled
(bytes flipped, files truncated or extended, extreme values written at the
length / offset / count fields of records, garbage, files removed) and each
program runs on the sanitizer build. A finding is a crash (a signal), a
sanitizer report, a hang (timeout), an exit status the program does not
document, or a run that reports success (status 0) whose installation means
something else than the spoiled one it was given (meaning.py).

  damage.py --short                    300 runs (CI)
  damage.py --long                     100,000 runs
  damage.py --runs N --seed S --jobs 2 --programs up33to40,listbin
  damage.py --replay CASE.json         runs one recorded case again
  damage.py --regressions DIR          runs every recorded case in DIR

A run is fully given by its seed: the program, the sample and the spoiling
all follow from it. Every run that finds something is written as a small
case file (the mksample arguments and the list of spoilings) under
--findings; copied to tests/harness/regressions/ it becomes a regression
case that CI replays.
"""

import argparse
import fnmatch
import json
import multiprocessing
import random
import re
import shutil
import struct
import sys
import time
from pathlib import Path

import orvharness as h

# The small samples the runs spoil: quick to copy, every kind of file present.
DAMAGE_SAMPLE = ("--messages", "60", "--users", "8", "--areas", "3", "--seed", "7")

# The files each program reads, below the case directory.
INPUTS = {
    "orvpack": ["C/ORVBBS/SYSDAT1.DAT", "C/ORVBBS/MWORK/M*", "C/ORVBBS/MWORK/USERS.*",
                "C/ORVBBS/MWORK/ALIAS.IDX"],
    "orvcheck": ["C/ORVBBS/SYSDAT1.DAT", "C/ORVBBS/MWORK/M*", "C/ORVBBS/MWORK/USERS.*",
                 "C/ORVBBS/MWORK/ALIAS.IDX"],
    "listbin": ["C/ORVBBS/SYSDAT1.DAT", "C/ORVBBS/SYSDAT2.DAT", "C/ORVBBS/MWORK/FAREA.DAT",
                "C/ORVBBS/FILES/*", "C/ORVBBS/MWORK/FILES.BIN"],
    "ctltovar": ["C/ORVBBS/DISPLAY/*"],
    "up21to30": ["C/ORVBBS/SYSDAT1.DAT", "C/ORVBBS/MWORK/M*", "C/ORVBBS/MWORK/*.USR"],
    "up33to40": ["C/ORVBBS/SYSDAT1.DAT", "C/ORVBBS/SYSDAT2.DAT", "C/ORVBBS/MWORK/*",
                 "C/ORVBBS/FILES/*"],
    "up4xto50": ["C/ORVBBS/SYSDAT1.DAT", "C/ORVBBS/SYSDAT2.DAT", "C/ORVBBS/MWORK/*",
                 "C/ORVBBS/NWORK/*"],
    "orvinstall": ["dist/*"],
    "orvmsg": ["C/ORVBBS/SYSDAT1.DAT", "C/ORVBBS/MWORK/M*"],
}
SKIPPED = ["*/ATT*.ZIP"]  # attachments: only ever deleted, never read

# Record layouts by release: file name pattern -> (record size, numeric
# fields as (offset, width)).
PTR_WORDS_30 = [(o, 2) for o in range(118, 146, 2)] + [(146, 4), (150, 4), (154, 4)]
RECORDS = {
    "5.0": {"MCONF.DAT": (256, [(o, 2) for o in range(0, 20, 2)] + [(102, 4)]),
            "M????.PTR": (239, PTR_WORDS_30)},
    "4.x": {"MCONF.DAT": (256, [(o, 2) for o in range(0, 20, 2)] + [(102, 4)]),
            "M????.PTR": (158, PTR_WORDS_30)},
    "3.3": {"MCONF.DAT": (100, [(o, 2) for o in range(0, 14, 2)] + [(96, 4)]),
            "M????.PTR": (158, PTR_WORDS_30)},
    "2.1": {"MCONF.DAT": (98, [(o, 2) for o in range(0, 12, 2)] + [(94, 4)]),
            "M????.PTR": (140, [(o, 2) for o in range(118, 128, 2)] + [(128, 4), (132, 4),
                                                                        (136, 4)])},
}
COMMON_RECORDS = {
    "M????.IDX": (16, [(0, 4), (4, 4), (8, 4), (12, 4)]),
    "USERS.DAT": (256, [(181, 4)]),
    "USERS.IDX": (6, [(0, 4), (4, 2)]),
    "ALIAS.IDX": (6, [(0, 4), (4, 2)]),
    "SYSDAT1.DAT": (256, [(o, 2) for o in range(95, 121, 2)] + [(121, 4)]
                    + [(o, 2) for o in range(125, 133, 2)] + [(o, 2) for o in range(149, 181, 2)]),
    "NODE.DAT": (256, [(o, 2) for o in range(95, 127, 2)]),
}
# Text fields whose terminating NUL a spoiling may overwrite: (record size,
# offset, width).
TEXT_FIELDS = {
    "SYSDAT2.DAT": [(256, 0, 81)],
    "FAREA.DAT": [(1280, 6, 203), (1280, 209, 303), (512, 6, 203), (512, 209, 303)],
    "M????.PTR": [(239, 158, 81), (239, 15, 31), (158, 77, 41), (140, 0, 15)],
    "USERS.DAT": [(256, 0, 181), (256, 200, 56)],
}
EXTREME = [0, -1, 0x7FFF, 0xFFFF, 0x8000, 0x7FFFFFFF, -0x80000000, 1, 0x10000, 40000]


def release_of(program):
    sample = list(program.sample)
    return sample[sample.index("--release") + 1] if "--release" in sample else "5.0"


def records_of(release, name):
    for table in (RECORDS.get(release, {}), COMMON_RECORDS):
        for pattern, layout in table.items():
            if fnmatch.fnmatch(name, pattern):
                return layout
    return None


def text_record_offsets(case, txt_rel, release):
    """The offsets of the text records of an Mnnnn.TXT, from its headers."""
    ptr = Path(case) / (txt_rel[:-3] + "PTR")
    layout = records_of(release, "M0001.PTR")
    if not ptr.exists() or layout is None:
        return []
    size = layout[0]
    offset_at = {239: 146, 158: 146, 140: 128}[size]
    data = ptr.read_bytes()
    return [struct.unpack_from("<i", data, i + offset_at)[0]
            for i in range(0, len(data) - size + 1, size)]


# ---- spoiling ---------------------------------------------------------------------------


def input_files(case, program):
    files = []
    for pattern in INPUTS[program.binary]:
        for path in sorted(Path(case).glob(pattern)):
            rel = str(path.relative_to(case))
            if path.is_file() and not any(fnmatch.fnmatch(rel, s) for s in SKIPPED):
                files.append(rel)
    return sorted(set(files))


def pack_value(value, width):
    return struct.pack("<I" if width == 4 else "<H", value & (0xFFFFFFFF if width == 4 else 0xFFFF))


def choose_spoiling(rng, case, program, rel):
    """One spoiling of one file, as a replayable record."""
    data = (Path(case) / rel).read_bytes()
    name = Path(rel).name.upper()
    release = release_of(program)
    size = len(data)
    kind = rng.choice(["flip", "flip", "truncate", "extend", "field", "field", "field",
                       "text", "garbage", "remove"])
    if kind == "field":
        if name.endswith(".TXT") and name.startswith("M"):
            offsets = [o for o in text_record_offsets(case, rel, release) if 0 <= o < size]
            if offsets and release != "2.1":
                at = rng.choice(offsets) + rng.choice([0, 0, 2])
                return {"op": "write", "file": rel, "offset": at,
                        "hex": pack_value(rng.choice(EXTREME), 2).hex()}
        layout = records_of(release, name)
        if layout and size >= layout[0]:
            record_size, fields = layout
            record = rng.randrange(size // record_size)
            offset, width = rng.choice(fields)
            return {"op": "write", "file": rel, "offset": record * record_size + offset,
                    "hex": pack_value(rng.choice(EXTREME), width).hex()}
        if size >= 2:
            return {"op": "write", "file": rel, "offset": rng.randrange(size - 1) & ~1,
                    "hex": pack_value(rng.choice(EXTREME), 2).hex()}
        kind = "extend"
    if kind == "text":
        for pattern, fields in TEXT_FIELDS.items():
            if fnmatch.fnmatch(name, pattern):
                usable = [f for f in fields if size >= f[0] and size % f[0] == 0]
                if usable:
                    record_size, offset, width = rng.choice(usable)
                    at = rng.randrange(size // record_size) * record_size + offset
                    fill = rng.choice([b"X", b"\\", b"\xff", b"%s"])
                    return {"op": "write", "file": rel, "offset": at,
                            "hex": (fill * width)[:width].hex()}
        # A text file: a very long line, a Ctrl-Z, NULs or lone line ends.
        insert = rng.choice([b"A" * rng.choice([255, 256, 1000, 70000]), b"\x1a", b"\0" * 5,
                             b"\r" * 3, b"\n" * 3, bytes(range(1, 32)), b"@" * 300])
        return {"op": "insert", "file": rel, "offset": rng.randrange(size + 1),
                "hex": insert.hex()}
    if kind == "flip" and size > 0:
        return {"op": "flip", "file": rel, "offset": rng.randrange(size),
                "mask": 1 << rng.randrange(8)}
    if kind == "truncate" and size > 0:
        cut = rng.choice([0, rng.randrange(size), size - 1, size - rng.randrange(1, 8)])
        return {"op": "truncate", "file": rel, "size": max(0, cut)}
    if kind == "garbage" and size > 0:
        at = rng.randrange(size)
        return {"op": "write", "file": rel, "offset": at,
                "hex": rng.randbytes(min(size - at, rng.choice([1, 4, 16, 300]))).hex()}
    if kind == "remove":
        return {"op": "remove", "file": rel}
    tail = rng.choice([b"\0", b"\0" * rng.randrange(1, 600), rng.randbytes(rng.randrange(1, 600)),
                       b"\xff" * 239])
    return {"op": "extend", "file": rel, "hex": tail.hex()}


def apply_spoiling(case, spoiling):
    path = Path(case) / spoiling["file"]
    if not path.exists():
        return
    if spoiling["op"] == "remove":
        path.unlink()
        return
    data = bytearray(path.read_bytes())
    op = spoiling["op"]
    if op == "flip":
        if spoiling["offset"] < len(data):
            data[spoiling["offset"]] ^= spoiling["mask"]
    elif op == "truncate":
        del data[spoiling["size"]:]
    elif op == "extend":
        data += bytes.fromhex(spoiling["hex"])
    elif op == "write":
        patch = bytes.fromhex(spoiling["hex"])
        at = spoiling["offset"]
        data[at:at + len(patch)] = patch
    elif op == "insert":
        at = spoiling["offset"]
        data[at:at] = bytes.fromhex(spoiling["hex"])
    path.write_bytes(bytes(data))


def make_case_spec(seed, programs, templates):
    rng = random.Random(seed)
    program = rng.choice(programs)
    template = templates[program.name]
    files = input_files(template, program)
    spoilings = []
    for _ in range(rng.choice([1, 1, 1, 2, 3])):
        if files:
            spoilings.append(choose_spoiling(rng, template, program, rng.choice(files)))
    return {"program": program.name, "sample": damage_sample(program), "seed": seed,
            "spoilings": spoilings}


# ---- running one case -----------------------------------------------------------------

SANITIZER_REPORT = re.compile(
    rb"ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|UndefinedBehaviorSanitizer")
SANITIZER_ENV = {
    "ASAN_OPTIONS": "detect_leaks=1:abort_on_error=0:exitcode=86",
    "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1:exitcode=87",
    "LSAN_OPTIONS": "exitcode=88",
}


def program_named(name):
    return next(p for p in h.PROGRAMS if p.name == name)


def damage_sample(program):
    """The program's sample at the small damage size: its release, aliases
    or distribution kept, its size options replaced."""
    kept = []
    sample = list(program.sample)
    for i, arg in enumerate(sample):
        if arg in ("--aliases", "--distribution"):
            kept.append(arg)
        elif arg == "--release":
            kept += sample[i:i + 2]
    return kept if "--distribution" in kept else kept + list(DAMAGE_SAMPLE)


def damage_program(program, sample):
    """The program with the given sample, undamaged until the case spoils it
    (without the kill-point harness's own damage)."""
    return h.Program(**{**program.__dict__, "sample": tuple(sample), "spoil": None})


def run_case(args, case_def, work):
    """Runs one case; returns the finding's text, or None."""
    program = damage_program(program_named(case_def["program"]), case_def["sample"])
    template = h.build_template(args.bin, program, Path(args.work) / "templates")
    case = h.copy_case(template, work)
    for spoiling in case_def["spoilings"]:
        apply_spoiling(case, spoiling)
    before = h.copy_case(case, Path(str(work) + ".before"))
    outcome = h.run(args.bin, program, case, timeout_s=args.timeout, env_extra=SANITIZER_ENV)
    finding = None
    if outcome.status is None:
        finding = "hang: no end within %.0f s" % args.timeout
    elif SANITIZER_REPORT.search(outcome.err):
        line = next((l for l in outcome.err.splitlines() if SANITIZER_REPORT.search(l)), b"")
        finding = "sanitizer: " + line.decode("utf-8", "replace").strip()[:300]
    elif outcome.status < 0:
        finding = "crash: " + h.describe_status(outcome.status)
    elif outcome.status not in program.statuses:
        finding = "undocumented exit status %d" % outcome.status
    elif outcome.status == 0:
        lines = h.meaning_of_run(program, before, case)[0]
        if lines:
            finding = "meaning: " + "; ".join(lines[:3])
    shutil.rmtree(before, ignore_errors=True)
    if finding:
        case_def = dict(case_def, found=finding, stderr=outcome.err.decode("utf-8", "replace")[-1500:])
    return finding, dict(case_def, status=outcome.status)


def worker(job):
    args, seeds, programs_names, index = job
    programs = [program_named(n) for n in programs_names]
    templates = {p.name: h.build_template(args.bin, damage_program(p, damage_sample(p)),
                                          Path(args.work) / "templates") for p in programs}
    work = Path(args.work) / ("case%d" % index)
    results = []
    for seed in seeds:
        case_def = make_case_spec(seed, programs, templates)
        finding, case_def = run_case(args, case_def, work)
        status = case_def.pop("status")
        results.append((case_def["program"], finding, case_def, status))
    shutil.rmtree(work, ignore_errors=True)
    return results


def record_finding(args, case_def):
    where = Path(args.findings)
    where.mkdir(parents=True, exist_ok=True)
    name = "%s-%d.json" % (case_def["program"].replace(" ", "").replace("/", "_"), case_def["seed"])
    (where / name).write_text(json.dumps(case_def, indent=1) + "\n")
    return where / name


def campaign(args):
    names = set(args.programs.split(",")) if args.programs else None
    programs = h.available_programs(args.bin, names)
    # Templates first, in this process, so that the workers only read them.
    for p in programs:
        h.build_template(args.bin, damage_program(p, damage_sample(p)), Path(args.work) / "templates")
    print("damage: seed %d, %d runs over %s, sanitizer build %s"
          % (args.seed, args.runs, ", ".join(p.name for p in programs), args.bin), flush=True)
    started = time.monotonic()
    chunk = 50
    jobs = [(args, list(range(s, min(s + chunk, args.seed + args.runs))),
             [p.name for p in programs], i)
            for i, s in enumerate(range(args.seed, args.seed + args.runs, chunk))]
    per_program = {p.name: [0, 0] for p in programs}
    statuses = {p.name: {} for p in programs}
    with multiprocessing.Pool(args.jobs) as pool:
        for results in pool.imap_unordered(worker, jobs):
            for name, finding, case_def, status in results:
                per_program[name][0] += 1
                statuses[name][status] = statuses[name].get(status, 0) + 1
                if finding:
                    per_program[name][1] += 1
                    path = record_finding(args, case_def)
                    print("  FINDING %s seed %d: %s (%s)" % (name, case_def["seed"], finding, path),
                          flush=True)
    for name, (runs, findings) in per_program.items():
        ends = ", ".join("%s %d" % (h.describe_status(status), count)
                         for status, count in sorted(statuses[name].items(), key=str))
        print("%-15s %6d runs  %4d findings  (%s)" % (name, runs, findings, ends))
    runs = sum(r for r, _ in per_program.values())
    findings = sum(f for _, f in per_program.values())
    print("damage summary: %d runs, %d findings in %.0f s (seeds %d..%d)"
          % (runs, findings, time.monotonic() - started, args.seed, args.seed + args.runs - 1))
    return 0 if findings == 0 else 1


def replay_files(args, paths):
    findings = 0
    for path in paths:
        case_def = json.loads(Path(path).read_text())
        if not (Path(args.bin) / program_named(case_def["program"]).binary).exists():
            print("%s: %s not built, skipped" % (path, case_def["program"]))
            continue
        finding, _ = run_case(args, case_def, Path(args.work) / "replay")
        print("%s: %s" % (Path(path).name, finding or "no finding"), flush=True)
        findings += finding is not None
    shutil.rmtree(Path(args.work) / "replay", ignore_errors=True)
    print("damage regressions: %d cases, %d findings" % (len(paths), findings))
    return 0 if findings == 0 else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    form = parser.add_mutually_exclusive_group()
    form.add_argument("--short", action="store_true", help="300 runs")
    form.add_argument("--long", action="store_true", help="100,000 runs")
    parser.add_argument("--runs", type=int)
    parser.add_argument("--seed", type=int, default=None, help="first seed (default: time)")
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--programs", help="comma-separated names (default: every built one)")
    parser.add_argument("--bin", default=str(h.REPO / "build-asan" / "bin"),
                        help="the sanitizer build's programs")
    parser.add_argument("--work", default="/tmp/orvbbs-damage")
    parser.add_argument("--findings", default=str(h.REPO / "build-asan" / "harness-findings"))
    parser.add_argument("--timeout", type=float, default=20.0, help="seconds per run")
    parser.add_argument("--replay", metavar="CASE.json")
    parser.add_argument("--regressions", metavar="DIR")
    args = parser.parse_args()
    args.work = str(Path(args.work).resolve())
    args.bin = str(Path(args.bin).resolve())
    if args.replay:
        return replay_files(args, [args.replay])
    if args.regressions:
        return replay_files(args, sorted(Path(args.regressions).glob("*.json")))
    args.runs = args.runs or (100000 if args.long else 300)
    args.seed = int(time.time()) % 100000 * 1000000 if args.seed is None else args.seed
    return campaign(args)


if __name__ == "__main__":
    sys.exit(main())
