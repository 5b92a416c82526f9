#!/usr/bin/env python3
"""The meaning oracle on tiny hand-made installations: a sound run passes,
and each kind of damage a run can do to the data's meaning is found."""

import dataclasses
import datetime
import os
import shutil
import struct
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import meaning  # noqa: E402

TODAY = datetime.date(2026, 1, 15)


@dataclasses.dataclass
class Msg:
    number: int
    subject: str
    origin: int = 0
    thread: int = 0
    deld: int = 0
    date: str = "01/10/26"
    sender: str = "Pat Carter"
    text: bytes = b""
    method: int = 0
    attached: str = ""


def header(m, offset):
    h = bytearray(239)
    for at, width, value in ((0, 15, m.date), (15, 31, m.sender), (46, 31, "All"),
                             (77, 41, m.subject), (158, 81, m.attached)):
        h[at:at + len(value)] = value.encode("cp437")
    struct.pack_into("<6h", h, 118, 0, m.thread, 0, m.deld, 0, 0)
    struct.pack_into("<3i", h, 146, offset, m.number, m.origin)
    return bytes(h)


def write_installation(root, conferences, sup, areas=1, extra_conferences=0, mode=0o660):
    """A main directory: `conferences` a list of (days, highest, messages);
    `sup` the bytes of USERS.SUP; two users."""
    work = Path(root) / "MWORK"
    work.mkdir(parents=True)
    mconf = b""
    for c, (days, highest, messages) in enumerate(conferences, start=1):
        record = bytearray(256)
        struct.pack_into("<h", record, 8, days)
        record[20:20 + 12] = b"Conference %d" % c
        struct.pack_into("<i", record, 102, highest)
        mconf += record
        ptr = idx = txt = b""
        for m in messages:
            ptr += header(m, len(txt))
            idx += struct.pack("<IIii", sum(m.sender.encode()), 0xBEEF, m.number, m.origin)
            txt += struct.pack("<Hh", len(m.text), m.method) + m.text
        for ext, data in (("PTR", ptr), ("IDX", idx), ("TXT", txt)):
            (work / ("M%04d.%s" % (c, ext))).write_bytes(data)
    mconf += bytes(256) * extra_conferences
    files = {"MCONF.DAT": mconf, "USERS.SUP": sup, "FAREA.DAT": bytes(1280) * areas,
             "USERS.DAT": b"".join(name.ljust(256, b"\0") for name in (b"Joe Sysop", b"Pat Carter"))}
    for name, data in files.items():
        (work / name).write_bytes(data)
    for path in work.iterdir():
        path.chmod(mode)
    return Path(root)


def sup_record(entries, area_words):
    """One user's USERS.SUP record: (queue, priv, lmsgread, waiting) per
    conference, then the file areas' words."""
    return b"".join(struct.pack("<hhih", *e) for e in entries) + \
        b"".join(struct.pack("<h", w) for w in area_words)


# The sample: conference 1 keeps no messages by age; #2 is deleted and
# answered by #3; conference 2 keeps 30 days, so its first message is too old.
HELLO = Msg(1, "Hello", thread=1, text=b"\xb0\xd8\xac\x60\x00", method=1)
RE_HELLO = Msg(2, "Re: Hello", origin=1, thread=1, deld=1, text=b"first answer\0")
RE_RE_HELLO = Msg(3, "Re: Hello", origin=2, text=b"second answer\0")
MODEMS = Msg(5, "Modems", thread=1, text=b"14400 or 2400?\0")
RE_MODEMS = Msg(6, "Re: Modems", origin=5, text=b"14400\0")
OLD = Msg(1, "Old news", date="01/01/90", text=b"old\0")
NEW = Msg(2, "New news", text=b"new\0")


def before_tree(root):
    sup = sup_record([(0, 0, 5, 1), (0, 0, 1, 0)], [7]) + sup_record([(1, 0, 6, 0), (0, 0, 0, 2)], [9])
    return write_installation(root, [(0, 6, [HELLO, RE_HELLO, RE_RE_HELLO, MODEMS, RE_MODEMS]),
                                     (30, 2, [OLD, NEW])], sup)


def renumbered(m, number, origin):
    return dataclasses.replace(m, number=number, origin=origin)


def packed_with_r(root, links=None, sup=None):
    """What orvpack /R makes of the sample; `links` replaces the origins."""
    links = links or {2: 1, 4: 3}
    kept = [HELLO, RE_RE_HELLO, MODEMS, RE_MODEMS]
    conf1 = [renumbered(m, k + 1, links.get(k + 1, 0)) for k, m in enumerate(kept)]
    sup = sup or (sup_record([(0, 0, 0, 1), (0, 0, 0, 0)], [7])
                  + sup_record([(1, 0, 0, 0), (0, 0, 0, 2)], [9]))
    return write_installation(root, [(0, 4, conf1), (30, 1, [renumbered(NEW, 1, 0)])], sup)


def packed_plain(root, conf1=None):
    sup = sup_record([(0, 0, 5, 1), (0, 0, 1, 0)], [7]) + sup_record([(1, 0, 6, 0), (0, 0, 0, 2)], [9])
    conf1 = conf1 or [HELLO, RE_RE_HELLO, MODEMS, RE_MODEMS]
    return write_installation(root, [(0, 6, conf1), (30, 2, [NEW])], sup)


class MeaningOracle(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="meaning-test-"))
        self.before = before_tree(self.dir / "before")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def findings(self, after, program="orvpack", args=(), before=None):
        run = meaning.parse_run(program, list(args), TODAY)
        return meaning.compare(before or self.before, after, run).lines

    def assertFinds(self, findings, check, *words):
        lines = findings.get(check, [])
        self.assertTrue(any(all(w in line for w in words) for line in lines),
                        "no %s finding with %s in %s" % (check, words, findings))

    def test_sound_runs_pass(self):
        self.assertEqual(self.findings(packed_with_r(self.dir / "r"), args=["/R"]), {})
        self.assertEqual(self.findings(packed_plain(self.dir / "p")), {})
        untouched = shutil.copytree(self.before, self.dir / "same")
        self.assertEqual(self.findings(untouched, program="ctltovar"), {})

    def test_reply_to_removed_message_linked_to_another(self):
        # #3 answered the removed #2; kept as 2, it now answers itself.
        found = self.findings(packed_with_r(self.dir / "r", links={2: 2, 4: 3}), args=["/R"])
        self.assertEqual(set(found), {"links"})
        self.assertFinds(found, "links", "M0001", "#2", "origin 2 before", "expected 1")

    def test_reply_to_removed_message_without_renumbering_may_keep_its_number(self):
        conf1 = [HELLO, dataclasses.replace(RE_RE_HELLO, origin=2), MODEMS, RE_MODEMS]
        self.assertEqual(self.findings(packed_plain(self.dir / "p", conf1)), {})
        conf1[1] = dataclasses.replace(RE_RE_HELLO, origin=5)
        self.assertFinds(self.findings(packed_plain(self.dir / "q", conf1)), "links", "Modems")

    def test_changed_text(self):
        conf1 = [HELLO, dataclasses.replace(RE_RE_HELLO, text=b"second ANSWER\0"), MODEMS,
                 RE_MODEMS]
        found = self.findings(packed_plain(self.dir / "p", conf1))
        self.assertEqual(set(found), {"messages"})
        self.assertFinds(found, "messages", "M0001", "#3", "text changed")

    def test_lzss_text_compared_decoded(self):
        # The same text stored plain instead of LZSS-coded means the same.
        conf1 = [dataclasses.replace(HELLO, text=b"abc", method=0), RE_RE_HELLO, MODEMS, RE_MODEMS]
        self.assertEqual(self.findings(packed_plain(self.dir / "p", conf1)), {})
        conf1[0] = dataclasses.replace(HELLO, text=b"abd", method=0)
        self.assertFinds(self.findings(packed_plain(self.dir / "q", conf1)), "messages",
                         "#1", "text changed", "b'abc'", "b'abd'")

    def test_lost_message(self):
        found = self.findings(packed_plain(self.dir / "p", [HELLO, RE_RE_HELLO, MODEMS]))
        self.assertEqual(set(found), {"removed"})
        self.assertFinds(found, "removed", "M0001", "#6", "Re: Modems", "no rule")

    def test_lost_message_kept_in_a_side_file(self):
        after = packed_plain(self.dir / "p", [HELLO, RE_RE_HELLO, MODEMS])
        lost = (self.before / "MWORK" / "M0001.PTR").read_bytes()[4 * 239:]
        (after / "MWORK" / "M0001.PT#").write_bytes(lost)
        (after / "MWORK" / "M0001.PT#").chmod(0o660)
        self.assertEqual(self.findings(after), {})

    def test_attached_file_of_a_kept_message(self):
        conf1 = [HELLO, RE_RE_HELLO, MODEMS, dataclasses.replace(RE_MODEMS, attached="ATT00001.ZIP")]
        before = write_installation(self.dir / "b", [(0, 6, conf1[:1] + [RE_HELLO] + conf1[1:])],
                                    b"")
        (before / "MWORK" / "ATT00001.ZIP").write_bytes(b"PK")
        found = self.findings(write_installation(self.dir / "a", [(0, 6, conf1)], b""),
                              before=before)
        self.assertFinds(found, "attachments", "#6", "ATT00001.ZIP")

    def test_removal_rules(self):
        # A deleted message and one past the retention period go; with the
        # run dated years earlier the old one would have to stay.
        self.assertEqual(self.findings(packed_plain(self.dir / "p")), {})
        run = meaning.parse_run("orvpack", [], datetime.date(1990, 1, 15))
        found = meaning.compare(self.before, self.dir / "p", run).lines
        self.assertFinds(found, "removed", "M0002", "Old news")

    def test_conferences_outside_the_range_keep_every_message(self):
        found = self.findings(packed_plain(self.dir / "p"), args=["/C:1"])
        self.assertFinds(found, "removed", "M0002", "Old news")

    def test_last_read_pointers(self):
        # /R resets them; a pointer left at its old number names another message.
        sup = (sup_record([(0, 0, 5, 1), (0, 0, 0, 0)], [7])
               + sup_record([(1, 0, 0, 0), (0, 0, 0, 2)], [9]))
        found = self.findings(packed_with_r(self.dir / "r", sup=sup), args=["/R"])
        self.assertEqual(set(found), {"last-read"})
        self.assertFinds(found, "last-read", "user 1", "conference 1", "5")

    def test_misplaced_users_sup_entries(self):
        # MCONF.DAT gained a third conference: --fix must re-lay out each
        # user's record, not pad the file at its end.
        sup = sup_record([(0, 0, 5, 1), (0, 0, 1, 0)], [7]) + sup_record([(1, 0, 6, 0), (0, 0, 0, 2)], [9])
        conferences = [(0, 6, [HELLO, RE_HELLO, RE_RE_HELLO, MODEMS, RE_MODEMS]), (30, 2, [OLD, NEW])]
        before = write_installation(self.dir / "grown", conferences, sup, extra_conferences=1)
        sound_sup = (sup_record([(0, 0, 5, 1), (0, 0, 1, 0), (0, 0, 0, 0)], [7])
                     + sup_record([(1, 0, 6, 0), (0, 0, 0, 2), (0, 0, 0, 0)], [9]))
        for name, new_sup, expected in (("sound", sound_sup, {}),
                                        ("padded", sup + bytes(20), {"sup-layout"})):
            after = write_installation(self.dir / name, conferences, new_sup, extra_conferences=1)
            (after / "MWORK" / "USERS.SU~").write_bytes(sup)
            (after / "MWORK" / "USERS.SU~").chmod(0o660)
            found = self.findings(after, program="orvcheck", args=["--fix"], before=before)
            self.assertEqual(set(found), set(expected), found)
        self.assertFinds(found, "sup-layout", "user 2", "conference 1", "[1, 0, 6, 0]")

    def test_overlapping_texts_packed(self):
        # #5's text record made to run 4 bytes into #6's: packing copies them.
        before = before_tree(self.dir / "b")
        txt = bytearray((before / "MWORK" / "M0001.TXT").read_bytes())
        at = txt.index(MODEMS.text) - 4
        struct.pack_into("<H", txt, at, len(MODEMS.text) + 4)
        (before / "MWORK" / "M0001.TXT").write_bytes(bytes(txt))
        grown = txt[at + 2:at + 8 + len(MODEMS.text)]  # method word and data
        modems = dataclasses.replace(MODEMS, text=bytes(grown[2:]),
                                     method=struct.unpack_from("<h", grown)[0])
        found = self.findings(packed_plain(self.dir / "p", [HELLO, RE_RE_HELLO, modems, RE_MODEMS]),
                              before=before)
        self.assertEqual(set(found), {"overlaps"})
        self.assertFinds(found, "overlaps", "M0001", "#5", "#6")

    def test_files_bin(self):
        # One area whose list has an entry, its continuation line, a line
        # longer than a record, CR LF ends and a NUL that ends its line; one
        # area whose list is missing.
        main = before_tree(self.dir / "BBS")
        (main / "SYSDAT2.DAT").write_bytes(b"C:\\BBS\\".ljust(256, b"\0"))
        (main / "FILES").mkdir()
        (main / "FILES" / "A1.LST").write_bytes(b"GAME.ZIP  A game\r\n  with sound\0 cut\r\n" + b"x" * 80)
        farea = bytearray(1280 * 2)
        farea[209:209 + 19] = b"C:\\BBS\\FILES\\A1.LST"
        farea[1280 + 209:1280 + 209 + 20] = b"C:\\BBS\\FILES\\GONE.LST"
        (main / "MWORK" / "FAREA.DAT").write_bytes(bytes(farea))
        (main / "MWORK" / "USERS.SUP").write_bytes(
            sup_record([(0, 0, 5, 1), (0, 0, 1, 0)], [7, 8]) + sup_record([(0, 0, 6, 0)] * 2, [9, 9]))
        before = shutil.copytree(main, self.dir / "before-listbin")
        lines = [b"GAME.ZIP  A game", b"  with sound", b"x" * 76]
        sound = b"\x03\x00\x00\x00" + b"".join(l.ljust(76) + b"\r\n" for l in lines)
        for files_bin, expected in ((sound, set()), (sound[:-78], {"files-bin"})):
            (main / "MWORK" / "FILES.BIN").write_bytes(files_bin)
            (main / "MWORK" / "FILES.BIN").chmod(0o660)
            found = self.findings(main, program="listbin", before=before)
            self.assertEqual(set(found), expected, found)

    def test_mode_of_a_replaced_file(self):
        after = packed_plain(self.dir / "p")
        (after / "MWORK" / "M0001.PTR").chmod(0o644)
        (after / "MWORK" / "M0001.PBR").write_bytes(b"")
        (after / "MWORK" / "M0001.PBR").chmod(0o666)
        found = self.findings(after)
        self.assertEqual(set(found), {"modes"})
        self.assertFinds(found, "modes", "M0001.PTR", "0660 before", "0644 after")
        self.assertFinds(found, "modes", "M0001.PBR", "0666", "wider")

    def test_partial_trailing_header_dropped(self):
        before = before_tree(self.dir / "cut")
        ptr = before / "MWORK" / "M0001.PTR"
        ptr.write_bytes(ptr.read_bytes() + b"p" * 139)
        found = self.findings(packed_plain(self.dir / "p"), before=before)
        self.assertEqual(set(found), {"tails"})
        after = packed_plain(self.dir / "q")
        (after / "MWORK" / "M0001.PT#").write_bytes(b"p" * 139)
        (after / "MWORK" / "M0001.PT#").chmod(0o660)
        self.assertEqual(self.findings(after, before=before), {})

    def test_known_open_checks_do_not_fail_the_command(self):
        after = packed_with_r(self.dir / "r", links={2: 2, 4: 3})
        saved = set(meaning.KNOWN_OPEN)
        try:
            for known, status in ((set(), 1), ({"links"}, 0)):
                meaning.KNOWN_OPEN.clear()
                meaning.KNOWN_OPEN.update(known)
                with open(os.devnull, "w") as sink:
                    stdout, sys.stdout = sys.stdout, sink
                    try:
                        result = meaning.main([str(self.before), str(after), "--program",
                                               "orvpack", "--args", "/R", "--today", "2026-01-15"])
                    finally:
                        sys.stdout = stdout
                self.assertEqual(result, status)
        finally:
            meaning.KNOWN_OPEN.clear()
            meaning.KNOWN_OPEN.update(saved)


class OrvmsgRuns(unittest.TestCase):
    """orvmsg post adds one message at the end of its conference; delete
    and undelete change one flag."""

    POST = ["post", "1", "--from", "Sysop", "--to", "All", "--subject", "Bulletin", "-"]
    BULLETIN = Msg(7, "Bulletin", sender="Sysop", text=b"Line one\0Line two\0")
    CONF1 = [HELLO, RE_HELLO, RE_RE_HELLO, MODEMS, RE_MODEMS]

    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="meaning-test-"))
        self.before = before_tree(self.dir / "before")
        self.sup = (self.before / "MWORK" / "USERS.SUP").read_bytes()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def after(self, name, conf1, highest=6):
        return write_installation(self.dir / name, [(0, highest, conf1), (30, 2, [OLD, NEW])],
                                  self.sup)

    def findings(self, after, args, stdin=None):
        run = meaning.parse_run("orvmsg", args, TODAY, stdin)
        return meaning.compare(self.before, after, run).lines

    def test_post(self):
        stdin = b"Line one\r\nLine two"
        cases = [
            ("sound", self.CONF1 + [self.BULLETIN], 7, None),
            ("posted twice", self.CONF1 + [self.BULLETIN, renumbered(self.BULLETIN, 8, 0)], 8, None),
            ("number", self.CONF1 + [renumbered(self.BULLETIN, 9, 0)], 9, "number 9"),
            ("text", self.CONF1 + [dataclasses.replace(self.BULLETIN, text=b"Line one\0")], 7,
             "text"),
            ("sender", self.CONF1 + [dataclasses.replace(self.BULLETIN, sender="All")], 7,
             "from, to, subject"),
            ("highest", self.CONF1 + [self.BULLETIN], 6, "highest 6"),
            ("not at the end", [HELLO, self.BULLETIN, RE_HELLO, RE_RE_HELLO, MODEMS, RE_MODEMS],
             7, "not at the end"),
        ]
        for name, conf1, highest, finding in cases:
            with self.subTest(name):
                findings = self.findings(self.after(name, conf1, highest), self.POST, stdin)
                if finding is None:
                    self.assertEqual(findings, {})
                else:
                    self.assertTrue(any(finding in line for lines in findings.values()
                                        for line in lines), findings)

    def test_delete_and_undelete(self):
        deleted = dataclasses.replace(RE_RE_HELLO, deld=1)
        cases = [
            ("delete", ["delete", "1", "3"], [HELLO, RE_HELLO, deleted, MODEMS, RE_MODEMS], True),
            ("undelete", ["undelete", "1", "2"],
             [HELLO, dataclasses.replace(RE_HELLO, deld=0), RE_RE_HELLO, MODEMS, RE_MODEMS], True),
            ("another message", ["delete", "1", "5"],
             [HELLO, RE_HELLO, deleted, MODEMS, RE_MODEMS], False),
            ("another field", ["delete", "1", "3"],
             [HELLO, RE_HELLO, dataclasses.replace(deleted, subject="Re: Hi"), MODEMS, RE_MODEMS],
             False),
        ]
        for name, args, conf1, sound in cases:
            with self.subTest(name):
                findings = self.findings(self.after(name, conf1), args)
                self.assertEqual(findings == {}, sound, findings)


class SupLayouts(unittest.TestCase):
    def test_size_tells_the_layout(self):
        # 4 users, 2 conferences and 1 area: 22 bytes a user.
        for size, expected in ((88, [(2, 1)]),
                               (87, [(2, 1)]),          # the last record cut short
                               (66, [(2, 1)]),          # the last record missing
                               (65, []),                # short by more than a record
                               (95, [(2, 1)]),          # part of a record beyond the last
                               (132, [(2, 1)]),         # whole records beyond the last
                               (115, []),               # a record and a part beyond
                               (128, [(3, 1), (2, 6)])):  # 3 conferences (or 6 areas)
            with self.subTest(size=size):
                self.assertEqual(meaning.sup_layouts(size, 4, 2, 1), expected)


class DosDates(unittest.TestCase):
    def test_fields_are_read_as_atoi_reads_them(self):
        # Damaged date fields: bytes that Python calls digits or white space
        # but C does not (CP437 0xFD is a superscript two in Latin-1's 0xB2).
        cases = [
            (b"01/10/26", (2026, 1, 10)),
            (b"1\xb2/10/26", (2026, 1, 10)),
            (b"\xa001/10/26", (2000, 0, 0)),
            (b" 3/ 4/85", (1985, 3, 4)),
        ]
        for field, expected in cases:
            with self.subTest(field=field):
                self.assertEqual(meaning.dos_date(field), expected)


class Codecs(unittest.TestCase):
    def test_lzss(self):
        self.assertEqual(meaning.lzss_decode(bytes.fromhex("b0d8ac6000")), b"abc")
        self.assertEqual(meaning.lzss_decode(bytes.fromhex("b080170000")), b"a" * 10)
        self.assertEqual(meaning.lzss_decode(bytes.fromhex("0000")), b"")

    def test_explode(self):
        # ASCII literals, 1 KB dictionary, as the 3.x texts are coded.
        stream = bytes.fromhex("0104502cef98263e48aa364337e8deb40c1b2403fe01")
        self.assertEqual(meaning.explode(stream), b"Hi all,\0second line\0")
        self.assertEqual(meaning.explode(stream[:9]), b"Hi all,")  # what a cut stream holds


if __name__ == "__main__":
    unittest.main()
