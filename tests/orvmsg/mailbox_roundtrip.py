#!/usr/bin/env python3
"""orvmsg's mbox export read back by Python's mailbox module: every message
of every conference, with its From, To, Subject, Date, thread headers and
text equal to what `orvmsg read` shows of it (a text with "From " lines at
several depths included)."""

import email.header
import email.utils
import mailbox
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

BIN = Path(os.environ["ORVBBS_BIN"])


def run(args, cwd, env, stdin=b""):
    done = subprocess.run([str(BIN / args[0]), *args[1:]], cwd=cwd, env=env, input=stdin,
                          capture_output=True, check=False)
    if done.returncode != 0:
        sys.exit("%s: status %d: %s" % (" ".join(args), done.returncode, done.stderr.decode()))
    return done.stdout.decode("utf-8")


def decoded(value):
    return str(email.header.make_header(email.header.decode_header(value)))


def fields_of(shown):
    """`orvmsg read`'s header fields and its text."""
    head, _, text = shown.partition("\n\n")
    fields = {}
    for line in head.split("\n"):
        fields[line[:12].strip()] = line[12:]
    return fields, text


def main():
    failures = []
    with tempfile.TemporaryDirectory() as work:
        env = {k: v for k, v in os.environ.items() if not k.startswith("ORVBBS_")}
        env.update({"ORVBBS_DRIVE_C": work, "LC_ALL": "C.UTF-8", "ORVBBS_UI": "headless",
                    "TZ": "Europe/Berlin"})
        main_dir = Path(work) / "BBS"
        subprocess.run([str(BIN / "mksample"), str(main_dir), "--conferences", "5",
                        "--messages", "150", "--users", "6"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        quoted = "From the sysop\n>From a quote\n>>From deeper\nFrom: a header\n\nJ\u00fcrgen\n"
        run(["orvmsg", "post", "1", "--from", "J\u00fcrgen M\u00fcller", "--to", "All",
             "--subject", "From lines \u00e0 la mbox", "-"], main_dir, env, quoted.encode())
        run(["orvmsg", "export", "-o", str(Path(work) / "out")], main_dir, env)

        checked = 0
        for path in sorted((Path(work) / "out").glob("*.mbox")):
            conference = int(path.name[:4])
            listed = run(["orvmsg", "list", str(conference)], main_dir, env).count("\n") - 1
            box = mailbox.mbox(str(path), create=False)
            messages = list(box)
            if len(messages) != listed:
                failures.append("%s: %d messages, the conference has %d" % (path.name, len(messages), listed))
            ids = {m["Message-ID"] for m in messages}
            for message in messages:
                number = message["X-OrvBBS-Number"]
                fields, text = fields_of(run(["orvmsg", "read", str(conference), number], main_dir, env))
                where = "%s message %s" % (path.name, number)
                name, address = email.utils.parseaddr(decoded(message["From"]))
                if name != fields["From"] or not address.endswith(".orvbbs.invalid"):
                    failures.append("%s: From %r <%s>, read shows %r" % (where, name, address, fields["From"]))
                if email.utils.parseaddr(decoded(message["To"]))[0] != fields["To"]:
                    failures.append("%s: To %r, read shows %r" % (where, message["To"], fields["To"]))
                if decoded(message["Subject"]) != fields["Subject"]:
                    failures.append("%s: Subject %r, read shows %r" % (where, decoded(message["Subject"]), fields["Subject"]))
                shown_date = re.search(r"\((.*)\)$", fields["Date"])
                if shown_date and message["Date"] != shown_date.group(1):
                    failures.append("%s: Date %r, read shows %r" % (where, message["Date"], fields["Date"]))
                reply = re.search(r"a reply to (\d+)$", fields["Message"])
                parent = "<%d.%s." % (conference, reply.group(1)) if reply else None
                in_reply_to = message["In-Reply-To"]
                if in_reply_to and (not parent or not in_reply_to.startswith(parent)):
                    failures.append("%s: In-Reply-To %r, read shows %r" % (where, in_reply_to, fields["Message"]))
                if in_reply_to and (in_reply_to not in ids or message["References"] != in_reply_to):
                    failures.append("%s: the reply's parent %r is not in the mbox" % (where, in_reply_to))
                if message.get_content_charset() != "utf-8":
                    failures.append("%s: charset %r" % (where, message.get_content_charset()))
                body = message.get_payload(decode=True).decode("utf-8")
                body = re.sub(r"(?m)^>(>*From )", r"\1", body)  # mboxrd quoting undone
                if body != text:
                    failures.append("%s: text differs from read:\n%r\n%r" % (where, body[:200], text[:200]))
                checked += 1
        posted = [m for m in mailbox.mbox(str(next((Path(work) / "out").glob("0001-*.mbox"))))
                  if m["X-OrvBBS-Number"] and "From lines" in decoded(m["Subject"])]
        if len(posted) != 1 or posted[0].get_payload(decode=True).decode("utf-8").count(">From") != 3:
            failures.append("the posted message's From lines are not quoted as mboxrd quotes them")
    for failure in failures[:20]:
        print("FAIL:", failure)
    print("%d messages checked, %d failures" % (checked, len(failures)))
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
