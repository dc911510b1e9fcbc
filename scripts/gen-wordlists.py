#!/usr/bin/env python3
"""Writes the invented first-name and last-name lists and the checksum manifest.

Deterministic: names come from a SHA-256 counter stream over a fixed seed, so
every run writes the same bytes. fingerprint.txt (the BIP-39 English list) is
only read, for its digest.

Usage: scripts/gen-wordlists.py [repo-root]
"""

import hashlib
import json
import os
import sys

SEED = b"qva77-pseudo-names-v1"
COUNT = 9000

# Syllables chosen to give pronounceable but unfamiliar names.
ONSETS = ["b", "d", "f", "g", "k", "l", "m", "n", "p", "r", "s", "t", "v", "z",
          "br", "dr", "kr", "tr", "vr", "zh", "th", "sk", "qu", "x", "j", "y"]
VOWELS = ["a", "e", "i", "o", "u", "ae", "io", "ou", "y"]
CODAS = ["", "", "", "n", "r", "l", "s", "x", "th", "k", "v", "z", "m"]


class Stream:
    """Integers drawn from SHA-256(seed || label || counter)."""

    def __init__(self, label):
        self.prefix = SEED + b"/" + label.encode()
        self.counter = 0
        self.pool = b""

    def below(self, n):
        while True:
            if len(self.pool) < 4:
                self.pool += hashlib.sha256(self.prefix + self.counter.to_bytes(8, "big")).digest()
                self.counter += 1
            v = int.from_bytes(self.pool[:4], "big")
            self.pool = self.pool[4:]
            limit = (1 << 32) - ((1 << 32) % n)
            if v < limit:
                return v % n

    def pick(self, items):
        return items[self.below(len(items))]


def names(label, min_len, max_len):
    rng = Stream(label)
    seen = set()
    while len(seen) < COUNT:
        word = ""
        for _ in range(2 + rng.below(3)):
            word += rng.pick(ONSETS) + rng.pick(VOWELS)
        word += rng.pick(CODAS)
        if not (min_len <= len(word) <= max_len) or not word.isascii() or not word.isalpha():
            continue
        seen.add(word.lower())
    return [w.capitalize() for w in sorted(seen)]


def sha3_512(data):
    return hashlib.sha3_512(data).hexdigest()


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    folder = os.path.join(root, "pkg", "shared", "wordlists")
    texts = {
        "firstname": ("\n".join(names("firstname", 5, 7)) + "\n").encode("ascii"),
        "lastname": ("\n".join(names("lastname", 6, 9)) + "\n").encode("ascii"),
    }
    for key, data in texts.items():
        with open(os.path.join(folder, key + ".txt"), "wb") as f:
            f.write(data)
    with open(os.path.join(folder, "fingerprint.txt"), "rb") as f:
        texts["fingerprint"] = f.read()

    manifest = {}
    for key in ("firstname", "lastname", "fingerprint"):
        data = texts[key]
        manifest[key] = {
            "file": "pkg/shared/wordlists/%s.txt" % key,
            "algorithm": "SHA3-512",
            "checksum": sha3_512(data),
            "count": len(data.split()),
        }
    with open(os.path.join(folder, "checksums.json"), "w", encoding="ascii", newline="\n") as f:
        f.write(json.dumps(manifest, indent=2) + "\n")


if __name__ == "__main__":
    main()
