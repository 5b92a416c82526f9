#!/usr/bin/env python3
"""Kill-point harness: every program, interrupted at random instants of a real
run and run again, must leave its installation byte for byte as one
uninterrupted run does, with no temporary file left, and every finished tree
must mean what the sample meant (meaning.py, against the sample).

For each program, on a copy of a sample installation of the release it takes:
  reference   one uninterrupted run (status 0); its tree is the reference
  second run  a further complete run on the finished tree changes nothing
  kill        kill -9 at a random instant within the run time of the
              quickest of three uninterrupted runs,
              then at most two more runs: the last ends with status 0 and the
              tree equals the reference
  int, term   SIGINT / SIGTERM at a random instant: the program ends soon,
              leaves no file that neither the sample nor the reference has
              (but for the journals it keeps to finish the work next time),
              and at most two more runs complete the job as above

  killpoint.py --short                 a few trials per program (CI)
  killpoint.py --long                  200 kills and 20 interrupts per program
  killpoint.py --kills N --interrupts N --seed S --programs orvpack,listbin
  killpoint.py --replay FINDING_DIR    runs one recorded trial again

Every trial that finds something is kept under --findings (default
build/harness-findings/killpoint) with its seed, delay and what differed.
"""

import argparse
import json
import random
import shutil
import signal
import sys
import time
from pathlib import Path

import orvharness as h

SIGNALS = {"kill": signal.SIGKILL, "int": signal.SIGINT, "term": signal.SIGTERM}
RERUNS = 2
TIMING_RUNS = 3


class Trials:
    def __init__(self, args, program):
        self.args = args
        self.program = program
        self.work = Path(args.work) / slug(program.name)
        self.template = h.build_template(args.bin, program, Path(args.work) / "templates")
        self.template_names = set(h.snapshot(self.template))
        self.runs = 0
        self.signals_sent = 0
        self.findings = 0
        self.differences = 0
        self.reference = None
        self.twice = None  # the tree of two runs, for a program that is not repeatable
        self.reference_seconds = 0.0
        self.known_open = 0     # the meaning oracle's findings of checks known open

    def case(self, name):
        return h.copy_case(self.template, self.work / name)

    def run(self, case):
        self.runs += 1
        return h.run(self.args.bin, self.program, case, timeout_s=self.args.timeout)

    # -- the uninterrupted runs ----------------------------------------------------------

    def make_reference(self):
        case = self.case("reference")
        outcome = self.run(case)
        self.reference = h.snapshot(case)
        if outcome.status != 0:
            self.report("reference", 0, 0.0, ["reference run: " + h.describe_status(outcome.status)],
                        outcome, case)
            return False
        lines, self.known_open = h.meaning_of_run(self.program, self.template, case)
        if lines:
            self.report("reference", 0, 0.0, lines, outcome, case)
        # The kills fall within the run time of the quickest of a few runs:
        # one slow run (a cold cache, a busy machine) would put most of them
        # after the end of the run they were meant for.
        seconds = [outcome.seconds]
        for _ in range(TIMING_RUNS - 1):
            timing_case = self.case("timing")
            timing = self.run(timing_case)
            seconds.append(timing.seconds)
            lines = h.differences(self.reference, h.snapshot(timing_case))
            if timing.status != 0 or lines:
                self.report("timing", 0, 0.0,
                            ["another uninterrupted run: " + h.describe_status(timing.status)]
                            + lines, timing, timing_case, differs=bool(lines))
        self.reference_seconds = min(seconds)
        second = self.run(case)
        problems = [] if second.status == 0 else ["second run: " + h.describe_status(second.status)]
        if not self.program.repeatable:
            self.twice = h.snapshot(case)
        lines = h.differences(self.reference, h.snapshot(case)) if self.program.repeatable else []
        problems += ["second run " + line for line in lines]
        if problems:
            self.report("second", 0, 0.0, problems, second, case, differs=bool(lines))
        return True

    # -- one interrupted trial --------------------------------------------------------------

    def trial(self, kind, seed, delay_s=None):
        if delay_s is None:
            delay_s = random.Random("%s/%s/%d" % (self.program.name, kind, seed)).uniform(
                0.0, self.reference_seconds)
        case = self.case("trial")
        self.runs += 1
        outcome, sent = h.run_interrupted(self.args.bin, self.program, case, delay_s,
                                          SIGNALS[kind], timeout_s=self.args.timeout)
        self.signals_sent += sent
        problems = []
        if sent and kind != "kill":
            if outcome.status is None:
                problems.append("did not end after SIG%s" % kind.upper())
            foreign = sorted(set(h.snapshot(case)) - self.template_names - set(self.reference)
                             - set(self.program.resume_files))
            if foreign:
                problems.append("left after SIG%s: %s" % (kind.upper(), ", ".join(foreign)))
        last = outcome
        for _ in range(RERUNS):
            if last.status == 0:
                break
            last = self.run(case)
        if last.status != 0:
            problems.append("after %d more runs: %s" % (RERUNS, h.describe_status(last.status)))
        else:
            problems += h.meaning_of_run(self.program, self.template, case)[0]
        found = h.snapshot(case)
        lines = h.differences(self.reference, found)
        if lines and self.twice is not None and not h.differences(self.twice, found):
            lines = []  # the killed run was complete, the rerun added its own
        problems += lines
        if problems:
            self.report(kind, seed, delay_s, problems, last, case, differs=bool(lines),
                        signalled=sent)
        return not problems

    # -- findings -------------------------------------------------------------------------------

    def report(self, kind, seed, delay_s, problems, outcome, case, differs=False, signalled=True):
        self.findings += 1
        if differs:
            self.differences += 1
        where = Path(self.args.findings) / ("%s-%s-%d" % (slug(self.program.name), kind, seed))
        shutil.rmtree(where, ignore_errors=True)
        where.mkdir(parents=True)
        finding = {
            "program": self.program.name, "kind": kind, "seed": seed,
            "delay_s": round(delay_s, 6), "signal_sent": signalled,
            "reference_seconds": round(self.reference_seconds, 6),
            "problems": problems,
            "last_stderr": outcome.err.decode("utf-8", "replace")[-2000:],
            "replay": "tests/harness/killpoint.py --replay " + str(where),
        }
        (where / "finding.json").write_text(json.dumps(finding, indent=2) + "\n")
        keep_differing_files(self.reference, h.snapshot(case), where)
        print("  FINDING %s %s seed %d delay %.3fs: %s" % (self.program.name, kind, seed, delay_s,
                                                      "; ".join(problems[:4])), flush=True)


def keep_differing_files(reference, found, where, limit=6):
    """Both versions of the first few files that differ, for a look."""
    kept = 0
    for name in sorted(set(reference) | set(found)):
        if kept == limit:
            break
        a, b = reference.get(name), found.get(name)
        if a == b:
            continue
        kept += 1
        for side, data in (("reference", a), ("found", b)):
            if isinstance(data, bytes):
                target = where / side / name
                target.parent.mkdir(parents=True, exist_ok=True)
                target.write_bytes(data)


def slug(name):
    return name.replace(" ", "").replace("/", "_").replace("-", "")


def run_program(args, program):
    trials = Trials(args, program)
    started = time.monotonic()
    if trials.make_reference():
        for i in range(args.kills):
            trials.trial("kill", args.seed + i)
        for i in range(args.interrupts):
            trials.trial("int" if i % 2 == 0 else "term", args.seed + i)
    shutil.rmtree(trials.work, ignore_errors=True)
    print("%-15s %5d runs  %3d findings  %3d differences  (%d of %d signals before the end; "
          "reference %.2fs, %.0fs in all%s)"
          % (program.name, trials.runs, trials.findings, trials.differences, trials.signals_sent,
             args.kills + args.interrupts, trials.reference_seconds, time.monotonic() - started,
             "; %d meaning findings of checks known open" % trials.known_open
             if trials.known_open else ""),
          flush=True)
    return trials


def replay(args):
    finding = json.loads((Path(args.replay) / "finding.json").read_text())
    program = next(p for p in h.PROGRAMS if p.name == finding["program"])
    trials = Trials(args, program)
    ok = trials.make_reference()
    if ok and finding["kind"] in SIGNALS:
        ok = trials.trial(finding["kind"], finding["seed"], finding["delay_s"])
    print("replayed: %s" % ("no finding" if ok and trials.findings == 0 else "found again"))
    return 0 if trials.findings == 0 else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    form = parser.add_mutually_exclusive_group()
    form.add_argument("--short", action="store_true", help="4 kills, 2 interrupts per program")
    form.add_argument("--long", action="store_true", help="200 kills, 20 interrupts per program")
    parser.add_argument("--kills", type=int)
    parser.add_argument("--interrupts", type=int)
    parser.add_argument("--seed", type=int, default=None, help="first trial seed (default: time)")
    parser.add_argument("--programs", help="comma-separated names (default: every built one)")
    parser.add_argument("--bin", default=str(h.default_bin_dir()))
    parser.add_argument("--work", default="/tmp/orvbbs-killpoint")
    parser.add_argument("--findings", default=str(h.REPO / "build" / "harness-findings" / "killpoint"))
    parser.add_argument("--timeout", type=float, default=120.0, help="seconds per run")
    parser.add_argument("--replay", metavar="FINDING_DIR")
    args = parser.parse_args()

    kills, interrupts = (200, 20) if args.long else (4, 2)
    args.kills = kills if args.kills is None else args.kills
    args.interrupts = interrupts if args.interrupts is None else args.interrupts
    args.seed = int(time.time()) % 100000 * 1000 if args.seed is None else args.seed
    args.work = str(Path(args.work).resolve())
    args.bin = str(Path(args.bin).resolve())
    if args.replay:
        return replay(args)

    names = set(args.programs.split(",")) if args.programs else None
    programs = h.available_programs(args.bin, names)
    print("killpoint: seed %d, %d kills and %d interrupts per program, findings in %s"
          % (args.seed, args.kills, args.interrupts, args.findings), flush=True)
    total = [run_program(args, program) for program in programs]
    runs = sum(t.runs for t in total)
    findings = sum(t.findings for t in total)
    differences = sum(t.differences for t in total)
    print("killpoint summary: %d programs, %d runs, %d findings, %d differences (seed %d)"
          % (len(total), runs, findings, differences, args.seed))
    return 0 if findings == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
