#!/usr/bin/env python3
"""Writes a zip of COUNT small deflated Markdown notes in nested folders to PATH, as a note app exports them."""
import sys
import zipfile

path, count = sys.argv[1], int(sys.argv[2])
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as archive:
    for index in range(count):
        archive.writestr(f'Export/folder {index % 97}/sub {index % 13}/note {index}.md', f'# Note {index}\n')
