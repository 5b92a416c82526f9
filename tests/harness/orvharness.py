"""What the kill-point and damaged-input harnesses share: the programs and the
sample installations they run on, headless runs, and whole-tree snapshots.

A case directory holds the installation at CASE/C/ORVBBS with drive C: mapped
to CASE/C, so that every copy resolves its stored DOS paths (SYSDAT2.DAT,
FAREA.DAT) to itself. INSTALL's case holds the distribution files in
CASE/dist and installs onto the empty CASE/C.
"""

import dataclasses
import datetime
import hashlib
import os
import shutil
import signal
import subprocess
import time
from pathlib import Path

import meaning

REPO = Path(__file__).resolve().parents[2]

# "Today" for every run: the sample's messages are dated up to the end of
# 2025, so the retention periods of a few conferences remove some of them.
FAKE_TODAY = "2026-01-15 12:00:00"

# Keys for INSTALL as an xterm sends them: Enter starts the installation,
# Enter answers "Continue?" with yes when the main directory exists (or moves
# to the next field of the settings form when it does not), F10 installs.
INSTALL_KEYS = b"\r\r\x1b[21~"


def _tail_bytes(length, record_bytes, other_layouts):
    """A partial record's length that leaves the file no whole number of
    another release's records (which would make it look like that release)."""
    for tail in range(7, record_bytes):
        if all((length + tail) % size for size in other_layouts):
            return tail
    raise ValueError("no tail length fits")


def spoil_for_orvcheck(main_dir):
    """One of each damage that orvcheck --fix repairs, and nothing it cannot:
    an index cut short, partial trailing records, a `highest` below the
    largest message number, a name index out of order, USERS.SUP short and a
    last-read pointer above `highest`, a temporary file of a killed run."""
    work = Path(main_dir) / "MWORK"

    def append(name, record_bytes, other_layouts, byte):
        path = work / name
        length = path.stat().st_size
        path.write_bytes(path.read_bytes() + byte * _tail_bytes(length, record_bytes, other_layouts))

    index = (work / "M0001.IDX").read_bytes()
    (work / "M0001.IDX").write_bytes(index[:-3 * 16])
    append("M0003.PTR", 239, (140, 158), b"p")
    append("USERS.DAT", 256, (), b"u")
    append("FAREA.DAT", 1280, (512,), b"f")

    mconf = bytearray((work / "MCONF.DAT").read_bytes())
    highest = int.from_bytes(mconf[102:106], "little", signed=True)  # conference 1's
    mconf[102:106] = (1).to_bytes(4, "little", signed=True)
    (work / "MCONF.DAT").write_bytes(bytes(mconf))

    users = bytearray((work / "USERS.IDX").read_bytes())
    users[0:6], users[6:12] = users[6:12], users[0:6]
    (work / "USERS.IDX").write_bytes(bytes(users))

    sup = bytearray((work / "USERS.SUP").read_bytes())
    sup[4:8] = (highest + 50).to_bytes(4, "little", signed=True)
    (work / "USERS.SUP").write_bytes(bytes(sup[:-10]))

    (work / ".M0005.IDX.999999999.0.tmp").write_bytes(b"half written")


@dataclasses.dataclass(frozen=True)
class Program:
    name: str                 # the case name, e.g. "orvpack /R"
    binary: str
    args: tuple = ()
    sample: tuple = ()        # mksample arguments after DIR
    cwd: str = "C/ORVBBS"     # relative to the case directory
    keys: bytes = b""
    statuses: tuple = (0, 1)  # the exit statuses the program documents
    needs_today: bool = False
    # Files an interrupted run keeps on purpose so that the next run finishes
    # its work (relative to the case directory).
    resume_files: tuple = ()
    spoil: object = None      # damages the fresh sample (a function of its main directory)
    # False for a run that adds something each time (a post): a second run
    # is then not "nothing changed" but the tree of two runs, and a killed
    # run run again must end as one run or as two (the killed one complete).
    repeatable: bool = True


PROGRAMS = [
    Program("orvpack", "orvpack", sample=("--messages", "1500", "--aliases"),
            statuses=(0, 1, 2), needs_today=True, resume_files=("C/ORVBBS/MWORK/ORVPACK.JNL",)),
    Program("orvpack /R", "orvpack", args=("/R",), sample=("--messages", "1500"),
            statuses=(0, 1, 2), needs_today=True,
            resume_files=("C/ORVBBS/MWORK/ORVPACK.JNL", "C/ORVBBS/MWORK/ORVPACK.RUN",
                          "C/ORVBBS/MWORK/ORVPACK.LRD")),
    Program("orvpack /R --keep-last-read", "orvpack", args=("/R", "--keep-last-read"),
            sample=("--messages", "1500", "--users", "300"), statuses=(0, 1, 2),
            needs_today=True,
            resume_files=("C/ORVBBS/MWORK/ORVPACK.JNL", "C/ORVBBS/MWORK/ORVPACK.RUN",
                          "C/ORVBBS/MWORK/ORVPACK.LRD", "C/ORVBBS/MWORK/ORVPACK.LRP")),
    Program("listbin", "listbin", sample=("--areas", "40", "--messages", "20"),
            statuses=(0, 1, 2)),
    Program("ctltovar", "ctltovar", sample=("--messages", "20"), cwd="C/ORVBBS/DISPLAY"),
    Program("up21to30", "up21to30", sample=("--release", "2.1", "--messages", "800")),
    Program("up33to40", "up33to40", sample=("--release", "3.3", "--messages", "800")),
    Program("up4xto50", "up4xto50",
            sample=("--release", "4.x", "--messages", "800", "--aliases")),
    Program("orvinstall", "orvinstall", sample=("--distribution",), cwd="dist",
            keys=INSTALL_KEYS),
    Program("orvcheck --fix", "orvcheck", args=("--fix",),
            sample=("--messages", "1500", "--aliases"), statuses=(0, 1, 2),
            spoil=spoil_for_orvcheck),
    # orvmsg: its writers (all or nothing) and its readers (nothing written;
    # the export's files whole or not there).
    Program("orvmsg post", "orvmsg",
            args=("post", "1", "--from", "Sysop", "--to", "All", "--subject", "Kill point", "-"),
            sample=("--messages", "1500"), keys=b"A bulletin for every caller.\n" * 400,
            statuses=(0, 1, 2), repeatable=False,
            resume_files=("C/ORVBBS/MWORK/ORVMSG.JNL",)),
    # Message 31 is in conference 1 of this sample and of the damaged-input one.
    Program("orvmsg delete", "orvmsg", args=("delete", "1", "31"), sample=("--messages", "1500"),
            statuses=(0, 1, 2)),
    Program("orvmsg list", "orvmsg", args=("list",), sample=("--messages", "1500"),
            statuses=(0, 1, 2)),
    Program("orvmsg list 1", "orvmsg", args=("list", "1"), sample=("--messages", "1500"),
            statuses=(0, 1, 2)),
    Program("orvmsg read", "orvmsg", args=("read", "1", "31"), sample=("--messages", "1500"),
            statuses=(0, 1, 2)),
    Program("orvmsg export", "orvmsg", args=("export", "-o", "EXPORT"),
            sample=("--messages", "1500"), statuses=(0, 1, 2)),
    Program("orvmsg export json", "orvmsg", args=("export", "--format", "json", "-o", "ALL.JSON"),
            sample=("--messages", "1500"), statuses=(0, 1, 2)),
]


def available_programs(bin_dir, names=None):
    """The programs whose binary is built, optionally only those named."""
    chosen = []
    for program in PROGRAMS:
        if names is not None and program.name not in names and program.binary not in names:
            continue
        if (Path(bin_dir) / program.binary).exists():
            chosen.append(program)
    return chosen


def default_bin_dir():
    return Path(os.environ.get("ORVBBS_BIN", REPO / "build" / "bin"))


# ---- sample installations ----------------------------------------------------------


def mksample_path(bin_dir):
    """mksample beside the programs, or else the Release build's."""
    for candidate in (Path(bin_dir) / "mksample", REPO / "build" / "bin" / "mksample"):
        if candidate.exists():
            return str(candidate)
    raise SystemExit("mksample is not built")


# The data files' mode, as on a BBS whose nodes run as another user of the
# sysop's group: a program that replaces a file without keeping its mode
# leaves it 0644 (by the umask) and the meaning oracle sees it.
SAMPLE_MODE = "0660"


def share_with_bbs_group(work_dir):
    if Path(work_dir).is_dir():
        for path in Path(work_dir).iterdir():
            if path.is_file() and not path.is_symlink():
                path.chmod(int(SAMPLE_MODE, 8))


def build_template(bin_dir, program, templates_dir):
    """A case directory with the sample the program works on, built once per
    set of mksample arguments (and damage) and reused."""
    sample = tuple(program.sample)
    spoil = program.spoil.__name__ if program.spoil else ""
    key = hashlib.sha1(" ".join(sample + (spoil, SAMPLE_MODE)).encode()).hexdigest()[:12]
    case = Path(templates_dir) / key
    if (case / "ready").exists():
        return case
    shutil.rmtree(case, ignore_errors=True)
    (case / "C").mkdir(parents=True)
    env = clean_env(case)
    target = case / "dist" if "--distribution" in sample else case / "C" / "ORVBBS"
    subprocess.run([mksample_path(bin_dir), str(target), *sample], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    if program.spoil:
        program.spoil(target)
    share_with_bbs_group(target / "MWORK")
    (case / "ready").write_text(" ".join(sample) + "\n")
    return case


def copy_case(template, case):
    shutil.rmtree(case, ignore_errors=True)
    shutil.copytree(template, case, symlinks=True, ignore=shutil.ignore_patterns("ready"))
    return Path(case)


# ---- running a program ---------------------------------------------------------------


def clean_env(case, extra=None):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("ORVBBS_") and k not in ("LD_PRELOAD", "FAKETIME")}
    env.update({"ORVBBS_UI": "headless", "ORVBBS_DRIVE_C": str(Path(case) / "C"),
                "ORVBBS_RETRY_MS": "50", "TZ": "UTC", "LC_ALL": "C"})
    env.update(extra or {})
    return env


def faketime_library():
    for lib_dir in ("/usr/lib/x86_64-linux-gnu/faketime", "/usr/lib/faketime",
                    "/usr/local/lib/faketime", "/usr/lib64/faketime"):
        library = Path(lib_dir) / "libfaketimeMT.so.1"
        if library.exists():
            return str(library)
    raise SystemExit("libfaketime is needed (apt-get install faketime)")


def program_env(program, case, extra=None):
    """The environment of a run: headless, drive C: the case's, and for a
    program that looks at today's date the fixed "today" (libfaketime
    preloaded directly, so that the process we signal is the program)."""
    env = clean_env(case, extra)
    if program.needs_today:
        env.update({"LD_PRELOAD": faketime_library(), "FAKETIME": "@" + FAKE_TODAY,
                    "FAKETIME_DONT_FAKE_MONOTONIC": "1"})
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"),
                                                      "verify_asan_link_order=0"]))
    return env


@dataclasses.dataclass
class Outcome:
    status: int | None        # exit status; negative: ended by that signal; None: timed out
    out: bytes
    err: bytes
    seconds: float


def start(bin_dir, program, case, env_extra=None):
    """Starts the program in its case, in a session of its own; stdin holds
    its keys (or nothing), kept beside the case so that trees stay clean."""
    keys = Path(str(case) + ".keys")
    keys.write_bytes(program.keys)
    with open(keys, "rb") as stdin:
        return subprocess.Popen([str(Path(bin_dir) / program.binary), *program.args],
                                cwd=Path(case) / program.cwd,
                                env=program_env(program, case, env_extra), stdin=stdin,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True)


def finish(process, began, timeout_s):
    try:
        out, err = process.communicate(timeout=timeout_s)
        status = process.returncode
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        out, err = process.communicate()
        status = None
    return Outcome(status, out, err, time.monotonic() - began)


def run(bin_dir, program, case, timeout_s=60, env_extra=None):
    began = time.monotonic()
    return finish(start(bin_dir, program, case, env_extra), began, timeout_s)


def run_interrupted(bin_dir, program, case, delay_s, sig, timeout_s=60):
    """Runs the program and sends `sig` after `delay_s` unless it ended
    before; returns the outcome and whether the signal was sent."""
    began = time.monotonic()
    process = start(bin_dir, program, case)
    sent = False
    try:
        process.wait(timeout=delay_s)
    except subprocess.TimeoutExpired:
        process.send_signal(sig)
        sent = True
    outcome = finish(process, began, timeout_s)
    if program.needs_today:
        remove_faketime_segments(process.pid)
    return outcome, sent


def remove_faketime_segments(pid):
    """libfaketime's shared memory of a process that was killed before it
    could remove it."""
    for name in ("faketime_shm_%d" % pid, "sem.faketime_sem_%d" % pid):
        Path("/dev/shm", name).unlink(missing_ok=True)


def describe_status(status):
    if status is None:
        return "timed out"
    if status < 0:
        return "killed by " + signal.Signals(-status).name
    return "status %d" % status


# ---- meaning ------------------------------------------------------------------------------


def meaning_of_run(program, before_case, after_case):
    """The meaning oracle's findings on a finished run: the lines of failing
    checks, and the number of findings of checks still known open. Nothing
    for INSTALL, which starts from no installation."""
    if "--distribution" in program.sample:
        return [], 0
    today = datetime.date.fromisoformat(FAKE_TODAY[:10]) if program.needs_today else None
    stdin = program.keys if program.binary == "orvmsg" else None
    findings = meaning.compare(before_case, after_case,
                               meaning.parse_run(program.binary, program.args, today, stdin))
    return findings.report("meaning ", known_open=False), findings.known_count()


# ---- trees ------------------------------------------------------------------------------


def snapshot(root):
    """Every directory and file below root: relative name -> None for a
    directory, the bytes for a file, "-> target" for a symbolic link."""
    tree = {}
    root = Path(root)
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            path = Path(dirpath) / name
            rel = str(path.relative_to(root))
            if path.is_symlink():
                tree[rel] = "-> " + os.readlink(path)
            elif path.is_dir():
                tree[rel] = None
            else:
                tree[rel] = path.read_bytes()
    return tree


def differences(expected, actual):
    """Readable lines naming every entry that differs between two snapshots."""
    lines = []
    for name in sorted(set(expected) | set(actual)):
        if name not in actual:
            lines.append("missing: " + name)
        elif name not in expected:
            lines.append("extra: " + name)
        elif expected[name] != actual[name]:
            a, b = expected[name], actual[name]
            if isinstance(a, bytes) and isinstance(b, bytes):
                first = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]),
                             min(len(a), len(b)))
                lines.append("differs: %s (%d bytes expected, %d found, first difference at %d)"
                             % (name, len(a), len(b), first))
            else:
                lines.append("differs: %s (kind)" % name)
    return lines
