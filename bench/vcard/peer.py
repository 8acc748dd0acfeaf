# The peer of the vCard bench: python3-vobject serialising the same cards. The cards are read once
# from stdin; each "go" line serialises all of them and answers the milliseconds it took.
import sys
import time

import vobject

text = sys.stdin.buffer.readline().decode('utf-8')
size = int(text)
cards = list(vobject.readComponents(sys.stdin.buffer.read(size).decode('utf-8')))
print(len(cards), flush=True)
for line in iter(sys.stdin.buffer.readline, b""):
    if line.strip() != b"go":
        break
    started = time.perf_counter()
    out = ''.join(card.serialize() for card in cards)
    elapsed = (time.perf_counter() - started) * 1000
    if not out:
        raise SystemExit('nothing serialised')
    print(elapsed, flush=True)
