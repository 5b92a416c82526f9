#!/usr/bin/env python3
"""Meaning oracle: compares an installation before and after a program's run
and checks what its data means, not only that its files are well formed.

  meaning.py BEFORE_DIR AFTER_DIR [--program orvpack --args "/R"] [--today YYYY-MM-DD]
  meaning.py BEFORE_DIR AFTER_DIR --program orvcheck --args=--fix --strict

BEFORE_DIR and AFTER_DIR are main BBS directories (or harness case
directories holding C/ORVBBS). Every finding is one line naming the check,
the file or record, and what it held before and after; the exit status is 1
when there is a finding of a check not in KNOWN_OPEN (all checks with
--strict), 0 otherwise. Each file is read once, and only when needed.

What is checked, by the program's rules (orvpack /C /P /R, orvcheck --fix,
listbin, ctltovar, the converters up21to30, up33to40, up4xto50, orvmsg post,
delete and undelete):
  messages   every message kept has its header fields (but for number,
             origin and offset), its index keys and its decoded text
             unchanged (texts of every release decoded here); kept messages
             are matched to the ones before by content and order, since
             renumbering changes their numbers
  removed    every message gone is one the program's rules remove (deleted,
             private and received with /P, older than the retention period
             with a day's leeway at the cutoff), or its bytes are in a side
             file (NAME.EX#); orvcheck removes none
  overlaps   a conference whose texts overlap is left as it was (or only
             added to at the end)
  attachments  the attached file of every message kept stays
  links      a reply answers the same message as before, renumbered; when
             that message is gone, its nearest kept ancestor or nothing (0)
  index      header and index record agree in number and origin
  numbers    renumbered conferences hold 1..n, others their old numbers;
             `highest` is at least the largest number, lowered only by /R
  last-read  each user's entries with their values (0 or the renumbered
             pointer after /R, lowered to `highest` by orvcheck --fix),
             never above `highest` unless they were so before
  sup-layout USERS.SUP laid out for MCONF.DAT's conferences and FAREA.DAT's
             areas, each user's entries at their conference's and area's
             place (a file laid out for other counts is read by its layout)
  users      every user record kept
  tails      bytes of a partial trailing record stay in place or go to a
             side file
  backups    orvcheck --fix keeps each changed file's previous version
             (NAME.EX~)
  modes      a file kept or replaced keeps its owner, group and mode; a new
             file is never wider than the file it copies or its directory's
             files
  files-bin  LISTBIN's FILES.BIN holds every area's list as its lines read
  converters conferences and message counts equal across releases (with
             headers, texts and user names as above)
  posts      orvmsg post adds its message at the end of its conference (a
             killed post run again may add it twice): the names, subject and
             private flag asked for, no other flag, the text given on stdin,
             numbered on from the conference's `highest` (or its largest
             number, if higher), which becomes the new `highest`;
             delete and undelete change the deleted flag of their message
             and nothing else
"""

import argparse
import bisect
import collections.abc
import dataclasses
import datetime
import functools
import shlex
import stat
import struct
import sys
from pathlib import Path

# Checks that find defects whose fixes have not landed yet: their findings
# are printed but do not fail the run. Remove a name when its fix merges.
KNOWN_OPEN: set[str] = set()

PTR50, PTR30, PTR21 = 239, 158, 140
IDX = 16
MCONF50 = 256
USER = 256
LMR = 10
FAREA50, FAREA_OLD = 1280, 512
MAX_LINES_PER_CHECK = 12

# ---- reading ------------------------------------------------------------------------------


def text_of(field):
    """A text field's characters: up to its NUL, at most its width - 1 (a
    field without its NUL holds no more than that)."""
    return field[:len(field) - 1].split(b"\0", 1)[0]


def le32(data, at):
    return struct.unpack_from("<i", data, at)[0]


def le16(data, at):
    return struct.unpack_from("<h", data, at)[0]


@dataclasses.dataclass
class Message:
    position: int           # in file order, from 0
    header: bytes
    index: bytes | None     # None when the index file is shorter
    number: int
    origin: int
    key: tuple              # every header field but offset, number, origin
    raw_text: bytes | None  # the stored text (text_record); None when out of the file
    release: str
    offset: int             # of the text record in the text file

    @property
    def text_end(self):
        """Where the text record ends in the text file."""
        return self.offset + len(self.raw_text) + (1 if self.release == "2.1" else 2)

    @property
    def text(self):
        return decoded_text(self.raw_text, self.release)

    def header_field(self, index_at):
        """The header's number (index offset 8) or origin (12) as stored."""
        return struct.pack("<i", self.number if index_at == 8 else self.origin)

    @property
    def index_keys(self):
        return None if self.index is None else self.index[0:8]

    def label(self):
        date, sender, subject = self.key[0], self.key[1], self.key[3]
        return "#%d (%s, %s: %s)" % (self.number, date.decode("cp437"),
                                     sender.decode("cp437"), subject.decode("cp437"))


def header_key(header, size):
    """The meaning of a header, comparable across releases."""
    key = [text_of(header[0:15]), text_of(header[15:46]), text_of(header[46:77]),
           text_of(header[77:118])]
    if size == PTR21:
        key += list(struct.unpack_from("<5h", header, 118)) + [0] * 9 + [b""]
    else:
        key += list(struct.unpack_from("<14h", header, 118))
        key.append(text_of(header[158:239]) if size == PTR50 else b"")
    return tuple(key)


def text_record(txt, offset, release):
    """The stored form of one text at `offset`: method word and data (4.0
    on), the implode stream (3.x), the lines up to the closing empty one
    (2.1); None when it does not lie inside the file."""
    if offset < 0 or offset >= len(txt):
        return None
    if release == "2.1":
        end = txt.find(b"\0\0", offset)
        return txt[offset:end + 1] if end >= 0 else None
    if offset + 2 > len(txt):
        return None
    length = struct.unpack_from("<H", txt, offset)[0]
    extra = 0 if release == "3.x" else 2
    if offset + 2 + extra + length > len(txt):
        return None
    return txt[offset + 2:offset + 2 + extra + length]


@dataclasses.dataclass
class Conference:
    number: int
    record: bytes | None
    messages: list
    files: dict             # name -> bytes of the conference's PTR, IDX, TXT

    @property
    def highest(self):
        return le32(self.record, 102) if self.record else 0


class Files(collections.abc.Mapping):
    """A directory's files by name, each read when first asked for (the
    attachments, say, are only looked for)."""

    def __init__(self):
        self.paths = {}
        self.read = {}

    def __getitem__(self, name):
        if name not in self.read:
            self.read[name] = self.paths[name].read_bytes()
        return self.read[name]

    def __iter__(self):
        return iter(self.paths)

    def __len__(self):
        return len(self.paths)

    def __contains__(self, name):
        return name in self.paths


class Installation:
    """One main directory's data; each file read at most once."""

    def __init__(self, main_dir, release="5.0"):
        """`release`: "5.0", "4.x" (4.0 to 4.x), "3.x" (3.0 to 3.3) or "2.1"."""
        self.main = resolve_main(main_dir)
        self.work = self.main / "MWORK"
        self.release = release
        self.files = Files()  # MWORK name -> bytes
        self.modes = {}     # path relative to the main directory -> (uid, gid, mode)
        for path in sorted(self.main.rglob("*")):
            if path.is_symlink() or not path.is_file():
                continue
            st = path.stat()
            self.modes[str(path.relative_to(self.main))] = (st.st_uid, st.st_gid,
                                                             stat.S_IMODE(st.st_mode))
            if path.parent == self.work:
                self.files.paths[path.name] = path
        self.mconf_size = {"5.0": MCONF50, "4.x": MCONF50, "3.x": 100, "2.1": 98}[release]
        self.ptr_size = {"5.0": PTR50, "4.x": PTR30, "3.x": PTR30, "2.1": PTR21}[release]
        mconf = self.files.get("MCONF.DAT", b"")
        self.conference_count = len(mconf) // self.mconf_size
        farea = self.files.get("FAREA.DAT", b"")
        self.area_count = len(farea) // (FAREA50 if release == "5.0" else FAREA_OLD)
        users = self.files.get("USERS.DAT", b"")
        self.users = [users[i:i + USER] for i in range(0, len(users) - USER + 1, USER)]
        self.conferences = [self.read_conference(c, mconf) for c in
                            range(1, self.conference_count + 1)]

    def read_conference(self, c, mconf):
        record = mconf[(c - 1) * self.mconf_size:c * self.mconf_size]
        names = ["M%04d.%s" % (c, ext) for ext in ("PTR", "IDX", "TXT")]
        ptr, idx, txt = (self.files.get(name, b"") for name in names)
        size = self.ptr_size
        at = {PTR50: (146, 150, 154), PTR30: (146, 150, 154), PTR21: (128, 132, 136)}[size]
        messages = []
        for k in range(len(ptr) // size):
            header = ptr[k * size:(k + 1) * size]
            index = idx[k * IDX:(k + 1) * IDX] if (k + 1) * IDX <= len(idx) else None
            messages.append(Message(k, header, index, le32(header, at[1]), le32(header, at[2]),
                                    header_key(header, size),
                                    text_record(txt, le32(header, at[0]), self.release),
                                    self.release, le32(header, at[0])))
        return Conference(c, record, messages, {n: self.files.get(n) for n in names})

    def sup_layout(self):
        """The (conferences, areas) that USERS.SUP is laid out for, or None."""
        layouts = sup_layouts(len(self.files.get("USERS.SUP", b"")), len(self.users),
                              self.conference_count, self.area_count)
        return layouts[0] if layouts else None


def resolve_main(directory):
    directory = Path(directory)
    if not (directory / "MWORK").is_dir() and (directory / "C" / "ORVBBS" / "MWORK").is_dir():
        return directory / "C" / "ORVBBS"
    return directory


def sup_layouts(size, users, conferences, areas):
    """The layouts (conferences, areas) whose records explain USERS.SUP's
    size for `users` users, the one MCONF.DAT and FAREA.DAT give first. A
    shortfall or excess within the last record keeps the expected layout."""
    expected = 10 * conferences + 2 * areas
    if users == 0 or size == users * expected:
        return [(conferences, areas)]
    # Whole records beyond the users: new users a node added.
    if expected and size % expected == 0 and size > users * expected:
        return [(conferences, areas)]
    others = []
    if size % users == 0:
        per_user = size // users
        if per_user >= 2 * areas and (per_user - 2 * areas) % 10 == 0:
            others.append(((per_user - 2 * areas) // 10, areas))
        if per_user >= 10 * conferences and (per_user - 10 * conferences) % 2 == 0:
            others.append((conferences, (per_user - 10 * conferences) // 2))
    if others:
        return others
    # The last record cut short or missing, or part of one beyond it.
    if (users - 1) * expected <= size < (users + 1) * expected:
        return [(conferences, areas)]
    return []


class Sup:
    """USERS.SUP read under one layout."""

    def __init__(self, data, layout):
        self.data = data
        self.conferences, self.areas = layout
        self.record = 10 * self.conferences + 2 * self.areas

    def entry(self, user, conference):
        """(queue, priv, lmsgread, waiting) of a user (from 0) and conference
        (from 1); None when the layout or the file has no such entry."""
        if conference > self.conferences:
            return None
        at = user * self.record + (conference - 1) * LMR
        if at + LMR > len(self.data):
            return None
        return struct.unpack_from("<hhih", self.data, at)

    def area_word(self, user, area):
        if area > self.areas:
            return None
        at = user * self.record + 10 * self.conferences + (area - 1) * 2
        return self.data[at:at + 2] if at + 2 <= len(self.data) else None


# ---- text codecs -----------------------------------------------------------------------------
# Decoders written from the formats, independent of the programs' codecs.


def lzss_decode(stream):
    """The LZSS codec of message texts (method 1): MSB-first tokens over a
    1024-byte window that starts at position 1; a match at position 0 ends."""
    window = bytearray(1024)
    out = bytearray()
    c = 1
    total = len(stream) * 8
    p = 0

    def take(n):
        nonlocal p
        if p + n > total:
            raise EOFError
        value = 0
        for _ in range(n):
            value = (value << 1) | ((stream[p >> 3] >> (7 - (p & 7))) & 1)
            p += 1
        return value

    try:
        while True:
            if take(1):
                b = take(8)
                out.append(b)
                window[c] = b
                c = (c + 1) & 1023
                continue
            s = take(10)
            if s == 0:
                break
            for _ in range(take(4) + 2):
                b = window[s & 1023]
                out.append(b)
                window[c] = b
                c = (c + 1) & 1023
                s += 1
    except EOFError:
        pass
    return bytes(out)


# The DCL implode format's fixed codes: the bit length of each symbol's code.
# Codes are canonical (by length, then symbol), sent complemented, first bit
# first, in a stream filled from each byte's least significant bit.
DCL_LITERAL_BITS = [
    11, 12, 12, 12, 12, 12, 12, 12, 12, 8, 7, 12, 12, 7, 12, 12,
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 13, 12, 12, 12, 12, 12,
    4, 10, 8, 12, 10, 12, 10, 8, 7, 7, 8, 9, 7, 6, 7, 8,
    7, 6, 7, 7, 7, 7, 8, 7, 7, 8, 8, 12, 11, 7, 9, 11,
    12, 6, 7, 6, 6, 5, 7, 8, 8, 6, 11, 9, 6, 7, 6, 6,
    7, 11, 6, 6, 6, 7, 9, 8, 9, 9, 11, 8, 11, 9, 12, 8,
    12, 5, 6, 6, 6, 5, 6, 6, 6, 5, 11, 7, 5, 6, 5, 5,
    6, 10, 5, 5, 5, 5, 8, 7, 8, 8, 10, 11, 11, 12, 12, 12] + [13] * 48 + [12] * 48 + [
    13, 12, 13, 13, 13, 12, 13, 13, 13, 12, 13, 13, 13, 13, 12, 13,
    13, 13, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13]
DCL_LENGTH_BITS = [2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 7, 7]
DCL_LENGTH_BASE = [3, 2, 4, 5, 6, 7, 8, 9, 10, 12, 16, 24, 40, 72, 136, 264]
DCL_LENGTH_EXTRA = [0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8]
DCL_DISTANCE_BITS = [2] + [4] * 2 + [5] * 4 + [6] * 15 + [7] * 26 + [8] * 16


def dcl_code(bits):
    """(length, code as read first bit first) -> symbol."""
    code, value, previous = {}, -1, 0
    for length, symbol in sorted((b, s) for s, b in enumerate(bits)):
        value = (value + 1) << (length - previous) if value >= 0 else 0
        previous = length
        code[(length, value ^ ((1 << length) - 1))] = symbol
    return code


DCL_LITERALS, DCL_LENGTHS, DCL_DISTANCES = (dcl_code(b) for b in (
    DCL_LITERAL_BITS, DCL_LENGTH_BITS, DCL_DISTANCE_BITS))


def explode(stream):
    """A DCL implode stream's bytes (binary or ASCII literals, 1 to 4 KB
    dictionary); what could be decoded when the stream is damaged."""
    out = bytearray()
    total = len(stream) * 8
    p = 0

    def take(n):
        nonlocal p
        if p + n > total:
            raise EOFError
        value = 0
        for i in range(n):
            value |= ((stream[(p + i) >> 3] >> ((p + i) & 7)) & 1) << i
        p += n
        return value

    def symbol(code):
        nonlocal p
        value = length = 0
        while length < 16:
            if p >= total:
                raise EOFError
            value = (value << 1) | ((stream[p >> 3] >> (p & 7)) & 1)
            p += 1
            length += 1
            if (length, value) in code:
                return code[(length, value)]
        raise EOFError

    try:
        ascii_literals, dict_bits = take(8) == 1, take(8)
        while True:
            if take(1) == 0:
                out.append(symbol(DCL_LITERALS) if ascii_literals else take(8))
                continue
            s = symbol(DCL_LENGTHS)
            length = DCL_LENGTH_BASE[s] + take(DCL_LENGTH_EXTRA[s])
            if length == 519:
                break
            low_bits = 2 if length == 2 else dict_bits
            high = symbol(DCL_DISTANCES)
            distance = ((high << low_bits) | take(low_bits)) + 1
            if distance > len(out):
                break
            for _ in range(length):
                out.append(out[-distance])
    except EOFError:
        pass
    return bytes(out)


@functools.lru_cache(maxsize=None)
def decoded_text(raw, release):
    """The text of a stored text (text_record's form): lines, each ended by
    a NUL. The same stored bytes are decoded once per process."""
    if raw is None:
        return None
    if release == "2.1":
        return raw
    if release == "3.x":
        return explode(raw)
    method = struct.unpack_from("<h", raw, 0)[0] if len(raw) >= 2 else None
    if method == 0:
        return raw[2:]
    if method == 1:
        return lzss_decode(raw[2:])
    return b"(method %r) " % method + raw[2:]


# ---- what the program does ----------------------------------------------------------------


@dataclasses.dataclass
class Run:
    program: str = ""       # orvpack, orvcheck, listbin, up4xto50, ... ("" = unknown)
    renumber: bool = False
    private: bool = False
    first: int = 1
    last: int | None = None
    today: datetime.date = dataclasses.field(default_factory=datetime.date.today)
    post: "Post | None" = None    # orvmsg post: the message it adds
    flag: tuple | None = None      # orvmsg delete/undelete: (conference, number, deleted)

    @property
    def before_release(self):
        return {"up4xto50": "4.x", "up33to40": "3.x", "up21to30": "2.1"}.get(self.program, "5.0")

    @property
    def after_release(self):
        return {"up33to40": "4.x", "up21to30": "3.x"}.get(self.program, "5.0")

    @property
    def converter(self):
        return self.before_release != "5.0"

    def packs(self, conference):
        return (self.program == "orvpack" and conference >= self.first
                and (self.last is None or conference <= self.last))


@dataclasses.dataclass
class Post:
    conference: int
    sender: bytes           # CP437, as the header holds them
    recipient: bytes
    subject: bytes
    private: bool
    text: bytes | None      # NUL-ended lines; None when not known here


def cp437_argument(text):
    return text.strip(" ").encode("cp437", errors="replace")


def message_text(data):
    """A message text as orvmsg post stores it from its input: each line
    ("\n" or "\r\n" ended, the last one ended or not) ended by a NUL, in
    CP437. None when the input is not UTF-8 text of CP437 characters."""
    try:
        text = data.decode("utf-8").encode("cp437")
    except (UnicodeDecodeError, UnicodeEncodeError):
        return None
    lines = text.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    return b"".join((line[:-1] if line.endswith(b"\r") else line) + b"\0" for line in lines)


def parse_orvmsg(run, args, stdin):
    """orvmsg's writing commands: post N --from A --to B --subject S
    [--private] [FILE | -], delete N M, undelete N M."""
    if len(args) >= 3 and args[0] in ("delete", "undelete"):
        run.flag = (leading_number(args[1]), leading_number(args[2]), args[0] == "delete")
    elif len(args) >= 2 and args[0] == "post":
        fields, rest, i = {}, [], 2
        while i < len(args):
            if args[i] in ("--from", "--to", "--subject") and i + 1 < len(args):
                fields[args[i]] = args[i + 1]
                i += 2
            else:
                rest.append(args[i])
                i += 1
        text = message_text(stdin) if stdin is not None and rest[-1:] in ([], ["-"]) else None
        run.post = Post(leading_number(args[1]), cp437_argument(fields.get("--from", "")),
                        cp437_argument(fields.get("--to", "")),
                        cp437_argument(fields.get("--subject", "")), "--private" in rest, text)


def parse_run(program, args, today=None, stdin=None):
    """What a run of `program` with `args` does; `today` is the date it runs
    on (default: today), `stdin` what it read from its standard input."""
    run = Run(program=Path(program).name.lower() if program else "",
              today=today or datetime.date.today())
    if run.program == "orvmsg":
        parse_orvmsg(run, args, stdin)
        return run
    for arg in args:
        upper = arg.upper()
        if upper.startswith("/R"):
            run.renumber = True
        elif upper.startswith("/P"):
            run.private = True
        elif upper.startswith("/C:"):
            first, _, last = upper[3:].partition("-")
            run.first = leading_number(first)
            run.last = leading_number(last) if last else run.first
    return run


def leading_number(text):
    """The number at the start of text as C's atoi reads it: C white space,
    a sign, ASCII digits."""
    text = text.lstrip(" \t\n\v\f\r")
    sign = -1 if text[:1] == "-" else 1
    text = text[1:] if text[:1] in ("+", "-") else text
    digits = ""
    for ch in text:
        if ch not in "0123456789":
            break
        digits += ch
    return sign * int(digits) if digits else 0


def dos_date(date_field):
    """(year, month, day) of "MM/DD/YY", the year windowed as the packer
    does (80-99 1980s and 1990s, 00-79 2000 on)."""
    text = date_field.decode("latin-1")
    month, day, year = (leading_number(text[p:]) if p < len(text) else 0 for p in (0, 3, 6))
    if 0 <= year < 80:
        year += 2000
    elif 80 <= year < 100:
        year += 1900
    return (year, month, day)


def removable(message, conference, run):
    """Whether the packer's rules may remove the message. Near the cutoff
    (local time against UTC, the run crossing midnight) both are accepted."""
    deld, received, perm = (message.key[4 + i] for i in (3, 4, 5))
    priv = message.key[4 + 2]
    if perm:
        return False
    if deld or (run.private and priv and received):
        return True
    days = le16(conference.record, 8) if conference.record else 0
    if days == 0:
        return dos_date(message.key[0]) < (1980, 1, 1)
    latest = run.today + datetime.timedelta(days=1) - datetime.timedelta(days=days)
    # The cutoff goes through a two-digit year, as the packer formats it.
    cutoff = dos_date(latest.strftime("%m/%d/%y").encode())
    return dos_date(message.key[0]) < cutoff


# ---- the checks ------------------------------------------------------------------------------


class Findings:
    def __init__(self):
        self.lines = {}     # check -> lines

    def add(self, check, line):
        self.lines.setdefault(check, []).append(line)

    def failing(self):
        return {c: l for c, l in self.lines.items() if c not in KNOWN_OPEN}

    def verdict(self):
        """One line: sound, or how many findings of which checks."""
        if not self.lines:
            return "sound"
        failing = self.failing()
        counts = ", ".join("%s %d" % (c, len(l)) for c, l in sorted(self.lines.items()))
        if failing:
            return "%d findings (%s)" % (sum(len(l) for l in failing.values()), counts)
        return "sound but for checks known open (%s)" % counts

    def known_count(self):
        return sum(len(l) for c, l in self.lines.items() if c in KNOWN_OPEN)

    def report(self, prefix="", known_open=True):
        """Lines of the findings, at most a few per check; those of checks
        known open only with `known_open`."""
        out = []
        for check in sorted(self.lines):
            lines = self.lines[check]
            if check in KNOWN_OPEN and not known_open:
                continue
            tag = " (known open)" if check in KNOWN_OPEN else ""
            for line in lines[:MAX_LINES_PER_CHECK]:
                out.append("%s%s%s: %s" % (prefix, check, tag, line))
            if len(lines) > MAX_LINES_PER_CHECK:
                out.append("%s%s%s: ... and %d more" % (prefix, check, tag,
                                                       len(lines) - MAX_LINES_PER_CHECK))
        return out


def backup_name(name):
    return name[:-1] + "~"


def kept_elsewhere(data, after, run, own):
    """Whether `data` stands in a side file (or, for orvcheck, a backup) of
    the after tree, or still in the file `own`."""
    for name in after.files:
        side = name.endswith("#") or (run.program == "orvcheck" and name.endswith("~"))
        if (side or name == own) and data in after.files[name]:
            return True
    return False


def match_messages(before, after):
    """Pairs of (before, after) messages: kept messages in their order, by
    header meaning; then, within each gap, messages changed in place paired
    by position. Returns pairs, changed pairs, before unmatched, after
    unmatched."""
    positions = {}
    for m in before:
        positions.setdefault(m.key, []).append(m.position)
    pairs, cursor = [], 0
    for m in after:
        candidates = positions.get(m.key, [])
        i = bisect.bisect_left(candidates, cursor)
        if i < len(candidates):
            pairs.append((before[candidates[i]], m))
            cursor = candidates[i] + 1
    matched_before = {b.position for b, _ in pairs}
    matched_after = {a.position for _, a in pairs}
    changed, lost, foreign = [], [], []
    bounds = [(-1, -1)] + [(b.position, a.position) for b, a in pairs] + [(len(before), len(after))]
    for (b0, a0), (b1, a1) in zip(bounds, bounds[1:]):
        gap_b = [before[i] for i in range(b0 + 1, b1) if i not in matched_before]
        gap_a = [after[i] for i in range(a0 + 1, a1) if i not in matched_after]
        for a in gap_a:
            same = next((b for b in gap_b if b.key[:4] == a.key[:4]), None)
            if same is None and len(gap_a) == len(gap_b):
                same = gap_b[gap_a.index(a)]
            if same is None:
                foreign.append(a)
            else:
                gap_b.remove(same)
                changed.append((same, a))
        lost += gap_b
    return pairs, changed, lost, foreign


FIELD_NAMES = ["date", "from", "to", "subject", "echo", "thread", "priv", "deld", "received",
               "perm", "fzone", "fnet", "fnode", "fpoint", "tzone", "tnet", "tnode", "tpoint",
               "attached"]


def describe_change(b, a):
    fields = ["%s %r -> %r" % (FIELD_NAMES[i], x, y)
              for i, (x, y) in enumerate(zip(b.key, a.key)) if x != y]
    return "; ".join(fields)


@dataclasses.dataclass
class Renumbering:
    kept: list              # sorted (old number, new number) of the kept messages
    untouched: bool         # the conference's files are as they were


def check_conference(cb, ca, run, before, after, findings):
    """The checks of one conference's messages; what /R did to its numbers
    (for the last-read pointers), or None when it was not renumbered."""
    where = "M%04d" % cb.number
    untouched = all(cb.files[n] == ca.files.get(n) for n in cb.files)
    if run.converter and untouched:
        return None     # left as it was (a file that fits both layouts)
    pairs, changed, lost, foreign = match_messages(cb.messages, ca.messages)
    # A conference that /R packed and left byte for byte as it was either
    # held 1..n already or was left alone: both are checked as unrenumbered.
    reset = run.renumber and run.packs(cb.number)
    renumbered = reset and not untouched

    flag = run.flag if run.flag and run.flag[0] == cb.number else None
    if run.post and run.post.conference == cb.number:
        foreign = check_posted(where, cb, ca, foreign, run.post, findings)
    for b, a in changed:
        if flag and flagged_as_asked(b, a, flag):
            continue
        findings.add("messages", "%s message %s became %s: %s"
                     % (where, b.label(), a.label(), describe_change(b, a)))
    for a in foreign:
        findings.add("messages", "%s message %s after the run matches no message before"
                     % (where, a.label()))
    for b, a in pairs + changed:
        check_text(where, b, a, findings)
        if not run.converter and run.program != "orvcheck" and b.index is not None \
                and a.index is not None and b.index_keys != a.index_keys:
            findings.add("messages", "%s message %s: index keys %s before, %s after"
                         % (where, a.label(), b.index_keys.hex(), a.index_keys.hex()))

    if run.converter:
        if len(cb.messages) != len(ca.messages):
            findings.add("converters", "%s: %d messages before, %d after"
                         % (where, len(cb.messages), len(ca.messages)))
        return None
    for b in lost:
        if run.program != "orvcheck" and run.packs(cb.number) and removable(b, cb, run):
            continue
        if kept_elsewhere(b.header, after, run, where + ".PTR"):
            continue
        findings.add("removed", "%s message %s is gone, and no rule of %s removes it"
                     % (where, b.label(), run.program or "the program"))

    # Texts rewritten (not only added to at the end, as a post adds).
    txt_before, txt_after = cb.files[where + ".TXT"], ca.files.get(where + ".TXT")
    if txt_before != txt_after and not (txt_before is not None and txt_after is not None
                                        and txt_after.startswith(txt_before)):
        check_overlaps(where, cb, findings)
    check_attachments(where, pairs + changed, before, after, findings)
    check_index(where, cb, ca, pairs + changed, renumbered, findings)
    check_numbers(where, cb, ca, pairs + changed, run, renumbered, reset, findings)
    check_links(where, cb, ca, pairs + changed, renumbered, findings)
    if reset:
        return Renumbering(sorted((b.number, a.number) for b, a in pairs + changed), untouched)
    return None


DELD = FIELD_NAMES.index("deld")


def flagged_as_asked(b, a, flag):
    """The one change orvmsg delete or undelete makes: message `flag[1]`'s
    deleted flag set or cleared, every other field as it was."""
    _, number, deleted = flag
    others_kept = all(x == y for i, (x, y) in enumerate(zip(b.key, a.key)) if i != DELD)
    return (b.number == a.number == number and b.origin == a.origin and others_kept
            and (a.key[DELD] != 0) == deleted and b.raw_text == a.raw_text)


def check_posted(where, cb, ca, foreign, post, findings):
    """The messages orvmsg post added at the end of the conference; returns
    the foreign messages that are not such a post."""
    posted = []
    for m in reversed(ca.messages):
        if not any(m is f for f in foreign):
            break
        posted.insert(0, m)
    if not posted:
        findings.add("posts", "%s: the posted message is not at the end" % where)
        return foreign
    number = max([cb.highest] + [m.number for m in cb.messages])
    for m in posted:
        number += 1
        wanted = [post.sender, post.recipient, post.subject]
        flags = list(m.key[4:18])
        problems = []
        if list(m.key[1:4]) != wanted:
            problems.append("from, to, subject %r, not %r" % (list(m.key[1:4]), wanted))
        if m.number != number or m.origin != 0:
            problems.append("number %d origin %d, not %d and 0" % (m.number, m.origin, number))
        if flags[FIELD_NAMES.index("priv") - 4] != (1 if post.private else 0) or any(
                f for i, f in enumerate(flags) if i != FIELD_NAMES.index("priv") - 4) or m.key[18]:
            problems.append("flags %r" % (flags + [m.key[18]],))
        if post.text is not None and m.text != post.text:
            problems.append("text %s, not %s" % (describe_text(m.text), describe_text(post.text)))
        if m.index is None or index_disagrees(m):
            problems.append("no index record that agrees")
        for problem in problems:
            findings.add("posts", "%s posted message %s: %s" % (where, m.label(), problem))
    if ca.record and ca.highest != number:
        findings.add("posts", "%s: highest %d after the post, not %d" % (where, ca.highest, number))
    return [m for m in foreign if not any(m is p for p in posted)]


def check_overlaps(where, cb, findings):
    """A conference whose texts overlap (one starts or ends inside another's
    record; sharing one record exactly is sound) is left as it was: packed,
    the neighbour's bytes would become part of a message."""
    texts = sorted(((m.offset, m.text_end, m) for m in cb.messages if m.raw_text is not None),
                   key=lambda text: text[:2])
    reach = None    # the text reaching farthest so far
    for start, end, m in texts:
        if reach and start < reach[1] and (start, end) != reach[:2]:
            findings.add("overlaps", "%s: the text of message %s overlaps that of %s, and the "
                         "conference was rewritten" % (where, m.label(), reach[2].label()))
            return
        if reach is None or end > reach[1]:
            reach = (start, end, m)


def check_attachments(where, pairs, before, after, findings):
    """A kept message's attached file stays (it lies in MWORK)."""
    for b, a in pairs:
        name = a.key[-1].decode("cp437")
        if name in before.files and name not in after.files:
            findings.add("attachments", "%s message %s: its attached file %s is gone"
                         % (where, a.label(), name))


def check_text(where, b, a, findings):
    if b.raw_text == a.raw_text and b.release == a.release:
        return
    tb, ta = b.text, a.text
    if tb is not None and tb != ta:  # a text that was not whole before may be cut anywhere
        findings.add("messages", "%s message %s: text changed (%s before, %s after)"
                     % (where, a.label(), describe_text(tb), describe_text(ta)))


def describe_text(text):
    if text is None:
        return "no text record"
    return "%d bytes %r" % (len(text), text[:24])


def index_disagrees(m):
    return m.index is not None and (le32(m.index, 8), le32(m.index, 12)) != (m.number, m.origin)


def check_index(where, cb, ca, pairs, renumbered, findings):
    # A disagreement that the run only carried over is not its doing, unless
    # it renumbered the conference, which leaves header and index agreeing.
    carried = {a.position for b, a in pairs if index_disagrees(b) and index_disagrees(a)
               and all(b.index[at:at + 4] == a.index[at:at + 4] for at in (8, 12)
                       if a.index[at:at + 4] != a.header_field(at))}
    for m in ca.messages:
        if index_disagrees(m) and (m.position not in carried or renumbered):
            findings.add("links" if m.position in carried else "index",
                         "%s message %s: header number/origin %d/%d, index record %d/%d"
                         % (where, m.label(), m.number, m.origin, le32(m.index, 8),
                            le32(m.index, 12)))
    if len(ca.files.get(where + ".IDX") or b"") // IDX != len(ca.messages) \
            and len(cb.files.get(where + ".IDX") or b"") // IDX == len(cb.messages):
        findings.add("index", "%s: %d headers but %d index records after the run"
                     % (where, len(ca.messages), len(ca.files.get(where + ".IDX") or b"") // IDX))


def check_numbers(where, cb, ca, pairs, run, renumbered, reset, findings):
    for k, m in enumerate(ca.messages):
        if renumbered and m.number != k + 1:
            findings.add("numbers", "%s message %s at position %d after renumbering"
                         % (where, m.label(), k + 1))
    if not renumbered:
        for b, a in pairs:
            if b.number != a.number:
                findings.add("numbers", "%s message %s was #%d before, not renumbered"
                             % (where, a.label(), b.number))
    largest = max((m.number for m in ca.messages), default=0)
    largest_before = max((m.number for m in cb.messages), default=0)
    # Only orvcheck --fix undertakes to raise a `highest` that was too low.
    carried = (cb.record and ca.highest == cb.highest and cb.highest < largest_before
               and run.program != "orvcheck")
    if ca.record and ca.highest < largest and not carried:
        findings.add("numbers", "%s: highest %d below the largest number %d"
                     % (where, ca.highest, largest))
    if ca.record and cb.record and not reset and ca.highest < cb.highest:
        findings.add("numbers", "%s: highest lowered from %d to %d without renumbering"
                     % (where, cb.highest, ca.highest))


def check_links(where, cb, ca, pairs, renumbered, findings):
    by_number = {}
    for m in cb.messages:
        by_number.setdefault(m.number, []).append(m)
    new_number = {b.position: a.number for b, a in pairs}
    after_numbers = {m.number for m in ca.messages}

    def kept_ancestors(origin, seen):
        """New numbers of the nearest kept messages that `origin` leads to."""
        if origin == 0 or origin in seen:
            return {0}
        seen.add(origin)
        found = set()
        for t in by_number.get(origin, []):
            found |= ({new_number[t.position]} if t.position in new_number
                      else kept_ancestors(t.origin, seen))
        return found or {0}

    for b, a in pairs:
        if b.origin == 0:
            expected = {0}
        else:
            targets = by_number.get(b.origin, [])
            expected = kept_ancestors(b.origin, set())
            # Without renumbering, a link to a message that is gone may keep
            # its number: no message holds it, and no later one will.
            if not renumbered and not any(t.position in new_number for t in targets) \
                    and b.origin not in after_numbers - expected:
                expected.add(b.origin)
        if a.origin not in expected:
            target = ca_label(ca, a.origin)
            findings.add("links", "%s message %s answers %s after the run (origin %d before); "
                         "expected %s" % (where, a.label(), target, b.origin,
                                          " or ".join(str(e) for e in sorted(expected))))


def ca_label(ca, number):
    m = next((m for m in ca.messages if m.number == number), None)
    return m.label() if m else "#%d (no such message)" % number


def check_mconf(before, after, findings):
    for cb, ca in zip(before.conferences, after.conferences):
        if cb.record and ca.record:
            if cb.record[:102] + cb.record[106:] != ca.record[:102] + ca.record[106:]:
                findings.add("messages", "MCONF.DAT record %d changed beyond `highest`" % cb.number)
    if after.conference_count < before.conference_count:
        findings.add("messages", "MCONF.DAT: %d conferences before, %d after"
                     % (before.conference_count, after.conference_count))


def check_users(before, after, run, renumbered, findings):
    if len(after.users) != len(before.users):
        findings.add("users", "USERS.DAT: %d users before, %d after"
                     % (len(before.users), len(after.users)))
    for u, (b, a) in enumerate(zip(before.users, after.users)):
        same = text_of(b[0:181]) == text_of(a[0:181]) if run.converter else b == a
        if not same:
            findings.add("users", "USERS.DAT user %d (%s) changed"
                         % (u + 1, text_of(b[0:181]).decode("cp437")))
    if run.converter:
        return
    before_layout = before.sup_layout()
    after_layouts = sup_layouts(len(after.files.get("USERS.SUP", b"")), len(after.users),
                                after.conference_count, after.area_count)
    if before_layout is None:
        # An empty file has nothing to misplace: filling it with zeros is sound.
        emptied = not before.files.get("USERS.SUP") and not any(after.files.get("USERS.SUP", b""))
        if before.files.get("USERS.SUP") != after.files.get("USERS.SUP") and not emptied:
            findings.add("sup-layout", "USERS.SUP of %d bytes fits no layout for %d users, and "
                         "it was changed" % (len(before.files.get("USERS.SUP", b"")),
                                             len(before.users)))
        return
    if not after_layouts:
        findings.add("sup-layout", "USERS.SUP: %d bytes after the run fit no layout for %d users"
                     % (len(after.files.get("USERS.SUP", b"")), len(after.users)))
        return
    if run.program == "orvcheck" and after_layouts[0] != (after.conference_count,
                                                          after.area_count):
        findings.add("sup-layout", "USERS.SUP laid out for %d conferences, %d areas after "
                     "--fix; MCONF.DAT has %d, FAREA.DAT %d"
                     % (*after_layouts[0], after.conference_count, after.area_count))
    # Entries out of place when the file was laid out for other counts are
    # layout findings; wrong values in a file of the right layout, last-read.
    entry_check = "sup-layout" if before_layout != (before.conference_count,
                                                    before.area_count) else "last-read"
    sb = Sup(before.files.get("USERS.SUP", b""), before_layout)
    sa = Sup(after.files.get("USERS.SUP", b""), after_layouts[0])
    highest_after = {c.number: c.highest for c in after.conferences}
    highest_before = {c.number: c.highest for c in before.conferences}
    for u in range(min(len(before.users), len(after.users))):
        name = text_of(before.users[u][0:181]).decode("cp437")
        for c in range(1, min(before.conference_count, after.conference_count) + 1):
            eb, ea = sb.entry(u, c), sa.entry(u, c)
            if eb is None and ea is None and before_layout == after_layouts[0]:
                continue    # missing before, and the run did not lay the file out anew
            eb = eb or (0, 0, 0, 0)
            if ea is None:
                findings.add(entry_check, "USERS.SUP user %d (%s), conference %d: no entry "
                             "after the run" % (u + 1, name, c))
                continue
            allowed = allowed_pointers(eb[2], c, run, renumbered, highest_before, highest_after)
            if ea[0:2] + ea[3:] != eb[0:2] + eb[3:] or ea[2] not in allowed:
                findings.add(entry_check,
                             "USERS.SUP user %d (%s), conference %d: entry %s before, %s after"
                             "%s" % (u + 1, name, c, list(eb), list(ea),
                                     "" if ea[2] in allowed else
                                     " (last read %s expected)" % describe_allowed(allowed)))
        for area in range(1, min(before.area_count, after.area_count) + 1):
            wb, wa = sb.area_word(u, area), sa.area_word(u, area)
            if wb is None and wa is None and before_layout == after_layouts[0]:
                continue
            wb = wb or b"\0\0"
            if wb != wa:
                findings.add("sup-layout", "USERS.SUP user %d (%s), file area %d: %s before, %s "
                             "after" % (u + 1, name, area, wb.hex(),
                                        wa.hex() if wa else "no entry"))


def allowed_pointers(before, c, run, renumbered, highest_before, highest_after):
    """The last-read values (a set or a range) that a user's pointer of
    conference `c`, `before` before the run, may hold after it."""
    top = highest_after.get(c, 0)
    if c in renumbered:
        kept = renumbered[c].kept
        i = bisect.bisect_right(kept, (before, float("inf")))
        allowed = {0, kept[i - 1][1] if i else 0}
        return allowed | {before} if renumbered[c].untouched else allowed
    allowed = {before} if before <= top or before > highest_before.get(c, 0) else set()
    if before > top and run.program == "orvcheck":
        allowed = range(0, top + 1)
    return allowed


def describe_allowed(allowed):
    if isinstance(allowed, range):
        return "%d..%d" % (allowed.start, allowed.stop - 1)
    return " or ".join(str(v) for v in sorted(allowed)) or "nothing"


def dos_path(main, stored_main, path):
    """The host file of a DOS path, drive C: being the directory that holds
    the main directory as SYSDAT2.DAT names it; None when not found."""
    main_parts = [p for p in stored_main.replace("/", "\\").split("\\")[1:] if p]
    root = main.resolve()
    for _ in main_parts:
        root = root.parent
    parts = path.replace("/", "\\").split("\\")
    if len(parts[0]) == 2 and parts[0][1] == ":":
        here, parts = root, parts[1:]
    else:
        here = main
    for part in (p for p in parts if p):
        here = next((c for c in here.iterdir() if c.name.upper() == part.upper()), None) \
            if here.is_dir() else None
        if here is None:
            return None
    return here if here.is_file() else None


def list_lines(data):
    """The lines a file list gives when read in text mode (CR dropped, Ctrl-Z
    ends it) at most 255 characters at a time, each without its LF."""
    data = data.split(b"\x1a", 1)[0].replace(b"\r", b"")
    lines = []
    at = 0
    while at < len(data):
        end = data.find(b"\n", at, at + 255)
        piece = data[at:at + 255] if end < 0 else data[at:end + 1]
        at += len(piece)
        lines.append(piece[:-1] if piece.endswith(b"\n") else piece)
    return lines


def check_files_bin(after, findings):
    """FILES.BIN holds every area's list, line by line, as LISTBIN forms it;
    an area whose list is missing has no lines."""
    farea = after.files.get("FAREA.DAT", b"")
    stored_main = text_of(after.main.joinpath("SYSDAT2.DAT").read_bytes()[:81]).decode("cp437") \
        if (after.main / "SYSDAT2.DAT").is_file() else ""
    counts, records = [], []
    for k in range(after.area_count):
        path = text_of(farea[k * FAREA50 + 209:k * FAREA50 + 512]).decode("cp437")
        host = dos_path(after.main, stored_main, path) if path else None
        lines = list_lines(host.read_bytes()) if host else []
        counts.append(len(lines))
        # A line is a C string to the BBS: a NUL byte ends it.
        records += [line.split(b"\0", 1)[0][:76].ljust(76, b" ") + b"\r\n" for line in lines]
    expected = b"".join(struct.pack("<H", c & 0xFFFF) for c in counts) + b"".join(records)
    found = after.files.get("FILES.BIN")
    if found != expected:
        first = next((i for i in range(min(len(found or b""), len(expected)))
                      if found[i] != expected[i]), min(len(found or b""), len(expected)))
        findings.add("files-bin", "FILES.BIN: %s bytes, %d expected from the %d areas' lists "
                     "(first difference at byte %d)"
                     % (len(found) if found is not None else "no file", len(expected),
                        after.area_count, first))


def check_tails(before, after, run, findings):
    """Bytes of partial trailing records stay in their file or go to its
    side file."""
    sizes = {"MCONF.DAT": before.mconf_size, "USERS.DAT": USER, "USERS.IDX": 6, "ALIAS.IDX": 6,
             "FAREA.DAT": FAREA50 if before.release == "5.0" else FAREA_OLD}
    for name in before.files:
        size = sizes.get(name)
        if name.startswith("M") and all(c in "0123456789" for c in name[1:5]) and len(name) == 9:
            size = {"PTR": before.ptr_size, "IDX": IDX}.get(name[6:])
        if not size or len(before.files[name]) % size == 0:
            continue
        data = before.files[name]
        tail = data[len(data) - len(data) % size:]
        if not kept_elsewhere(tail, after, run, name):
            findings.add("tails", "%s: its partial trailing record (%d bytes) is gone"
                         % (name, len(tail)))


def check_backups(before, after, findings):
    """orvcheck --fix keeps the previous version of each file it changes."""
    for name, data in before.files.items():
        if name.endswith(("~", "#")) or name.startswith("."):
            continue
        if after.files.get(name) != data and after.files.get(backup_name(name)) != data:
            findings.add("backups", "%s changed, and %s does not hold its previous version"
                         % (name, backup_name(name)))


SOURCES = {".PBR": ".PTR", ".IBX": ".IDX", ".TBT": ".TXT", ".DA$": ".DAT"}


def check_modes(before, after, findings):
    by_dir = {}
    for rel, mode in before.modes.items():
        by_dir.setdefault(str(Path(rel).parent), []).append(mode)
    for rel, (uid, gid, mode) in sorted(after.modes.items()):
        if rel in before.modes:
            if before.modes[rel] != (uid, gid, mode):
                findings.add("modes", "%s: owner %d:%d mode %04o before, %d:%d %04o after"
                             % (rel, *before.modes[rel][:2], before.modes[rel][2], uid, gid, mode))
            continue
        source = source_of(rel, before.modes)
        if source:
            widest = before.modes[source][2]
            what = "the file it copies (%s, %04o)" % (source, widest)
        else:
            siblings = by_dir.get(str(Path(rel).parent))
            if not siblings:
                continue
            widest = 0
            for _, _, m in siblings:
                widest |= m
            what = "its directory's files (%04o)" % widest
        if mode & ~widest:
            findings.add("modes", "%s: new file with mode %04o, wider than %s"
                         % (rel, mode, what))


def source_of(rel, modes):
    path = Path(rel)
    suffix = path.suffix.upper()
    if suffix in SOURCES:
        candidate = str(path.with_suffix(SOURCES[suffix]))
        if candidate in modes:
            return candidate
    if rel.endswith(("#", "~")):
        stem = rel[:-1]
        return next((r for r in modes if r[:-1] == stem and r != rel), None)
    return None


def compare(before_dir, after_dir, run):
    """Findings of one run: `before_dir` the installation before it,
    `after_dir` after it."""
    before = Installation(before_dir, run.before_release)
    after = Installation(after_dir, run.after_release)
    findings = Findings()
    renumbered = {}
    for cb in before.conferences:
        ca = after.conferences[cb.number - 1] if cb.number <= after.conference_count else None
        if ca is None:
            continue
        kept = check_conference(cb, ca, run, before, after, findings)
        if kept is not None:
            renumbered[cb.number] = kept
    if run.converter:
        if after.conference_count != before.conference_count:
            findings.add("converters", "%d conferences before, %d after"
                         % (before.conference_count, after.conference_count))
    else:
        check_mconf(before, after, findings)
        check_tails(before, after, run, findings)
        if run.program == "orvcheck":
            check_backups(before, after, findings)
        if run.program == "listbin":
            check_files_bin(after, findings)
    check_users(before, after, run, renumbered, findings)
    check_modes(before, after, findings)
    return findings


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--program", default="", help="orvpack, orvcheck, listbin, up4xto50, ...")
    parser.add_argument("--args", default="", help='the program\'s arguments, e.g. "/R /C:2-3"')
    parser.add_argument("--today", help="the run's date, YYYY-MM-DD (default: today)")
    parser.add_argument("--strict", action="store_true",
                        help="the checks known open fail too (to see that a fix holds)")
    args = parser.parse_args(argv)
    if args.strict:
        KNOWN_OPEN.clear()
    today = (datetime.date.fromisoformat(args.today[:10]) if args.today
             else datetime.date.today())
    run = parse_run(args.program, shlex.split(args.args), today)
    findings = compare(args.before, args.after, run)
    for line in findings.report():
        print(line)
    print("meaning: " + findings.verdict())
    return 1 if findings.failing() else 0


if __name__ == "__main__":
    sys.exit(main())
