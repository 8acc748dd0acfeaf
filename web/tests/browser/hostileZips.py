#!/usr/bin/env python3
"""Writes the hostile and odd archives of the import reader's browser tests into a folder.

Honest archives come from Python's zipfile; the lying ones (entries that share one local record,
counts and sizes that are not true, other volumes, offsets past the end) from the small writer
below. Usage: hostileZips.py FOLDER
"""
import io
import struct
import sys
import zipfile
import zlib
from pathlib import Path

MIB = 1024 * 1024


def deflate_zeros(size):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    block = bytes(MIB)
    parts = [packer.compress(block) for _ in range(size // MIB)]
    parts.append(packer.flush())
    return b''.join(parts)


def lying_zip(records, data=b'', method=8, stated_count=None, disk=0, directory_shift=0):
    """One local entry holding `data`; then one central record per (name, declared size, offset or None)."""
    local_name = records[0][0].encode()
    out = bytearray()
    out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, method, 0, 0, 0, len(data), 0, len(local_name), 0)
    out += local_name + data
    start = len(out)
    for name, size, offset in records:
        encoded = name.encode()
        out += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0x800, method, 0, 0, 0, len(data), size,
                           len(encoded), 0, 0, 0, 0, 0, 0 if offset is None else offset)
        out += encoded
    size = len(out) - start
    count = len(records) if stated_count is None else stated_count
    out += struct.pack('<IHHHHIIH', 0x06054b50, disk, disk, count & 0xffff, count & 0xffff, size, start + directory_shift, 0)
    return bytes(out)


def many_entries(count):
    local = bytearray()
    central = bytearray()
    for index in range(count):
        name = f'f{index:06}.md'.encode()
        offset = len(local)
        local += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 0, 0, 0, 0, 0, 0, len(name), 0) + name
        central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 0, 0, 0, 0, 0, 0, len(name), 0, 0, 0, 0, 0, offset) + name
    end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, count & 0xffff, count & 0xffff, len(central), len(local), 0)
    return bytes(local + central + end)


def write_all(folder):
    folder.mkdir(parents=True, exist_ok=True)
    forty = deflate_zeros(40 * MIB)
    # 103 names over one 40 MiB stream: about 50 KB on disk, 4 GiB once read.
    (folder / 'bomb.zip').write_bytes(lying_zip([(f'part{index:03}.txt', 40 * MIB, None) for index in range(103)], forty))

    # Twenty inner bombs of 64 MiB each (64 KB apiece): every one alone fits the run, together they do not.
    inner = lying_zip([('zeros.txt', 64 * MIB, None)], deflate_zeros(64 * MIB))
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w', zipfile.ZIP_STORED) as archive:
        for index in range(20):
            archive.writestr(f'inner{index:02}.zip', inner)
    (folder / 'nested.zip').write_bytes(buffer.getvalue())

    # One entry that says 1 KB and inflates to 300 MiB.
    (folder / 'liar.zip').write_bytes(lying_zip([('notes/big.md', 1024, None)], deflate_zeros(300 * MIB)))

    # 500,001 central records behind an end record that states 10.
    (folder / 'count-liar.zip').write_bytes(lying_zip([(f'f{index:06}.md', 0, None) for index in range(500_001)], method=0, stated_count=10))
    # Exactly 500,000 empty entries (the end record's 16-bit count wraps, as writers without ZIP64 do).
    (folder / 'exact.zip').write_bytes(many_entries(500_000))

    # A ZIP64 archive: Python writes ZIP64 records once its limits are passed, here at once.
    limits = (zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT)
    zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = 0, 0
    try:
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, 'w', zipfile.ZIP_DEFLATED) as archive:
            archive.writestr('Export/first.md', '# First\n')
            archive.writestr('Export/second.md', 'Second body')
        (folder / 'zip64.zip').write_bytes(buffer.getvalue())
    finally:
        zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = limits

    (folder / 'multivolume.zip').write_bytes(lying_zip([('a.md', 0, None)], method=0, disk=1))
    (folder / 'directory-range.zip').write_bytes(lying_zip([('a.md', 0, None)], method=0, directory_shift=4096))
    (folder / 'entry-range.zip').write_bytes(lying_zip([('a.md', 0, 1_000_000)], method=0))

    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w', zipfile.ZIP_DEFLATED) as archive:
        for name in ('../../x.md', 'a/../b.md', 'ok.md'):
            archive.writestr(zipfile.ZipInfo(name), f'body of {name}')
    (folder / 'traversal.zip').write_bytes(buffer.getvalue())


if __name__ == '__main__':
    write_all(Path(sys.argv[1]))
