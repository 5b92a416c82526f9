#!/usr/bin/env python3
"""Prepares a sample installation for the packer benchmark.

set_removals.py MWORK keep|hundredth|half
  keep: no message is deleted and no conference has an age limit, so a pack
        keeps every message;
  hundredth: every 100th message is deleted (and not permanent), no age limit;
  half: every other message is deleted (and not permanent), no age limit.
"""
import os
import struct
import sys

HEADER_BYTES = 239
MCONF_BYTES = 256
DELD, PERM = 124, 128
EVERY = {"keep": None, "hundredth": 100, "half": 2}  # every n-th message removed


def main() -> None:
    mwork, mode = sys.argv[1], sys.argv[2]
    every = EVERY[mode]
    names = {name.upper(): name for name in os.listdir(mwork)}
    mconf_path = os.path.join(mwork, names["MCONF.DAT"])
    mconf = bytearray(open(mconf_path, "rb").read())
    for at in range(0, len(mconf) - MCONF_BYTES + 1, MCONF_BYTES):
        struct.pack_into("<h", mconf, at + 8, 0)  # days: no age limit
    open(mconf_path, "wb").write(mconf)
    for upper, name in names.items():
        if not (upper.startswith("M") and upper.endswith(".PTR")):
            continue
        path = os.path.join(mwork, name)
        headers = bytearray(open(path, "rb").read())
        for k, at in enumerate(range(0, len(headers) - HEADER_BYTES + 1, HEADER_BYTES)):
            remove = every is not None and k % every == 0
            struct.pack_into("<hhh", headers, at + DELD, 1 if remove else 0, 0, 0)
        open(path, "wb").write(headers)


if __name__ == "__main__":
    main()
