#!/usr/bin/env python3
"""Writes resources of a compiled resource file (.res) as files of their own.

usage: extract_resources.py FILE.res OUTPUT_DIR TYPE:ID [TYPE:ID ...]

TYPE is a predefined type by number (5 dialog, 6 string table block); each resource found is
written to OUTPUT_DIR/TYPE_ID.bin. The host build gives its program the dialog templates and
strings that the resource compiler made for the Windows build, byte for byte.
"""

import struct
import sys
from pathlib import Path


def read_name(data, offset):
    """A type or name field: 0xFFFF and an ordinal, or a zero-terminated UTF-16 string."""
    (first,) = struct.unpack_from("<H", data, offset)
    if first == 0xFFFF:
        (ordinal,) = struct.unpack_from("<H", data, offset + 2)
        return ordinal, offset + 4
    end = offset
    while struct.unpack_from("<H", data, end)[0] != 0:
        end += 2
    return data[offset:end].decode("utf-16-le"), end + 2


def resources(data):
    offset = 0
    while offset + 8 <= len(data):
        data_size, header_size = struct.unpack_from("<II", data, offset)
        kind, next_field = read_name(data, offset + 8)
        name, _ = read_name(data, next_field)
        start = offset + header_size
        yield kind, name, data[start:start + data_size]
        offset = (start + data_size + 3) & ~3


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    data = Path(sys.argv[1]).read_bytes()
    output = Path(sys.argv[2])
    output.mkdir(parents=True, exist_ok=True)
    wanted = {tuple(int(part) for part in item.split(":")) for item in sys.argv[3:]}
    found = set()
    for kind, name, body in resources(data):
        if (kind, name) in wanted:
            (output / f"{kind}_{name}.bin").write_bytes(body)
            found.add((kind, name))
    missing = wanted - found
    if missing:
        sys.exit("extract_resources.py: not in %s: %s" % (sys.argv[1], sorted(missing)))


if __name__ == "__main__":
    main()
