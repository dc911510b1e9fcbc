#!/usr/bin/env python3
"""Computes known answers for the derivation engine with code that shares
nothing with it: Python's hashlib/hmac/unicodedata, and the Debian `argon2`
command line (libargon2's own CLI) for Argon2id.

Writes tests/fixtures/derivation.json. Run from anywhere:
    python3 scripts/gen-derivation-fixtures.py

The fixed labels are written out here a second time on purpose: a change on
either side shows up as a failing test.
"""
import hashlib
import hmac
import json
import os
import subprocess
import unicodedata

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LISTS = os.path.join(ROOT, "pkg", "shared", "wordlists")

PROOF_SALT_PREFIX = "qva77-"
PROOF_SALT_SUFFIX = "-v1"
DETERMINISTIC_SALT_LABEL = "QVA77-DERIVATION-SALT-V01"
SALT_DERIVATION_INFO = "QVA77-salt-derivation"
WORD_DERIVATION_INFO = "QVA77-word-derivation"
PEPPER_TAG = "QVA77-PEPPER-DERIVATION-v1"
PEPPER_SALT_INFO = "QVA77-pepper-salt-derivation-v1"
KNOCK_SALT_SUFFIX = "-knock-salt-v1"
USER_PREFIX = "user-"
FINGERPRINT_PREFIX = "fingerprint-"
DEVICE_NAME_PREFIX = "device-name-"
DEVICE_FP_PREFIX = "device-fp-"
MULTIPLIER = 2654435761


def words_of(name):
    with open(os.path.join(LISTS, name), encoding="utf-8") as f:
        return f.read().split()


FW = words_of("fingerprint.txt")
FN = words_of("firstname.txt")
LN = words_of("lastname.txt")


def nfkd(s):
    return unicodedata.normalize("NFKD", s)


def hkdf(hash_name, ikm, salt, info, length):
    size = hashlib.new(hash_name).digest_size
    if not salt:
        salt = b"\0" * size
    prk = hmac.new(salt, ikm, hash_name).digest()
    out, block, i = b"", b"", 1
    while len(out) < length:
        block = hmac.new(prk, block + info + bytes([i]), hash_name).digest()
        out += block
        i += 1
    return out[:length]


def argon2id(password, salt, t, m_kib, p, length):
    if b"\0" in salt:
        raise ValueError("the argon2 CLI takes the salt as an argument: no zero bytes")
    out = subprocess.run(
        ["argon2", salt, "-id", "-t", str(t), "-k", str(m_kib), "-p", str(p), "-l", str(length), "-r"],
        input=password, capture_output=True, check=True)
    return bytes.fromhex(out.stdout.decode().strip())


def proof(secret, passphrase, purpose):
    salt = (PROOF_SALT_PREFIX + purpose + PROOF_SALT_SUFFIX).encode()
    return hashlib.pbkdf2_hmac("sha256", (secret + passphrase).encode(), salt, 600000, 32)


def words_from_stream(stream, count):
    out = []
    for i in range(count):
        v = int.from_bytes(stream[4 * i:4 * i + 4], "big")
        m = (i * MULTIPLIER) % 2**32
        out.append(FW[(v ^ m) % len(FW)])
    return out


def mnemonic_from_entropy(entropy, count):
    return " ".join(words_from_stream(hashlib.shake_256(entropy).digest(4 * count), count))


def derivation_salt(secret, passphrase, count, stretch, context):
    msg = "%s|%s|%d|%s|%s|%d" % (DETERMINISTIC_SALT_LABEL, nfkd(secret), count, context,
                                 nfkd(passphrase), stretch)
    return hkdf("sha256", msg.encode(), b"", SALT_DERIVATION_INFO.encode(), 32)


def stretch_entropy(data, factor):
    cur = data
    for r in range(factor):
        cur = hashlib.sha256(cur + r.to_bytes(4, "big")).digest()[:min(len(data), 32)]
    return cur


def native_from_secret(secret, passphrase, count, stretch, context):
    salt = derivation_salt(secret, passphrase, count, stretch, context)
    key = argon2id((nfkd(secret) + nfkd(passphrase)).encode(), salt, 8, 262144, 4, 64)
    if stretch > 0:
        key = stretch_entropy(key, stretch)
    stream = hkdf("sha256", key, salt, WORD_DERIVATION_INFO.encode(), 4 * count)
    return " ".join(words_from_stream(stream, count))


def bip39_words(entropy):
    digest = hashlib.sha256(entropy).digest()
    cs = len(entropy) * 8 // 32
    bits = int.from_bytes(entropy, "big") << cs | digest[0] >> (8 - cs)
    n = (len(entropy) * 8 + cs) // 11
    return " ".join(FW[(bits >> (11 * (n - 1 - i))) & 2047] for i in range(n))


def bip39_from_entropy(entropy, count):
    ent = 16 if count == 12 else 32
    e = entropy[:ent] if len(entropy) >= ent else hashlib.shake_256(entropy).digest(ent)
    return bip39_words(e)


def bip39_from_secret(secret, passphrase, count):
    ent = 16 if count == 12 else 32
    seed = hashlib.pbkdf2_hmac("sha512", nfkd(secret).encode(),
                               ("mnemonic" + nfkd(passphrase)).encode(), 2048, ent + 1)
    return bip39_words(seed[:ent])


def identity_from_mnemonic(words, index):
    h = hashlib.sha3_512((" ".join(words) + "|%d" % index).encode()).digest()
    s = [h[2 * k] * 256 + h[2 * k + 1] for k in range(10)]
    fw = lambda x: FW[x % len(FW)]
    if index < 1000:
        first, last = FN[s[0] % len(FN)], LN[s[1] % len(LN)]
        a, b, c, d, e = (fw(x) for x in s[2:7])
        return {"first_name": first, "last_name": last, "fingerprint": f"{a}-{b}",
                "full_fp": f"{a}-{b}-{c}-{d}-{e}",
                "user_identity": f"{first.lower()}.{last.lower()}:{a}-{b}.kivo"}
    w = [fw(x) for x in s]
    return {"first_name": f"{w[0]}-{w[1]}", "last_name": f"{w[2]}-{w[3]}",
            "fingerprint": "-".join(w[4:8]), "full_fp": "-".join(w[4:10]),
            "user_identity": f"{w[0]}-{w[1]}.{w[2]}-{w[3]}.kivo"}


def user_label(i, v):
    return "%s%03d-%d" % (USER_PREFIX, i, v)


def fingerprint_label(i, v):
    return "%s%03d-%d" % (FINGERPRINT_PREFIX, i, v)


def device_name_label(i, v):
    return "%s%07d-%d" % (DEVICE_NAME_PREFIX, i, v)


def device_fp_label(i, v):
    return "%s%07d-%d" % (DEVICE_FP_PREFIX, i, v)


def secret_hash(secret, passphrase, salt, tag):
    k = argon2id((secret + passphrase).encode(), salt.encode(), 1, 65536, 4, 64)
    return hashlib.sha3_512(k + passphrase.encode() + tag.encode()).digest()


def user_identity(secret, passphrase, index, version):
    label = user_label(index, version)
    h = secret_hash(secret, passphrase, label, label)
    hf = secret_hash(secret, passphrase, fingerprint_label(index, version), "fp-%d-%d" % (index, version))
    first, last = FN[h[0]], LN[h[1]]
    fp = f"{FW[hf[0]]}-{FW[hf[1]]}"
    return {"first_name": first, "last_name": last, "fingerprint": fp,
            "user_identity": f"{first}.{last}:{fp}.kivo"}


def device_identity(secret, passphrase, dev, version):
    hn = secret_hash(secret, passphrase, device_name_label(dev, version), device_name_label(dev, version))
    hf = secret_hash(secret, passphrase, device_fp_label(dev, version), device_fp_label(dev, version))
    return {"device_name": f"{FW[hn[0]]}-{FW[hn[1]]}.{FW[hn[2]]}-{FW[hn[3]]}.kivo",
            "fingerprint": "-".join(FW[b] for b in hf[:4])}


def from_proof(p, index, dev):
    o = lambda salt, info: hkdf("sha3_256", p, salt.encode(), info.encode(), 32)
    uf = o(fingerprint_label(index, 1), "qva77-user-fingerprint")
    un = o(user_label(index, 1), "qva77-user-name")
    dn = o(device_name_label(dev, 1), "qva77-device-name")
    df = o(device_fp_label(dev, 1), "qva77-device-fingerprint")
    return {"user_fingerprint": f"{FW[uf[0]]}-{FW[uf[1]]}", "first_name": FN[un[0]],
            "last_name": LN[un[1]],
            "device_name": f"{FW[dn[0]]}-{FW[dn[1]]}.{FW[dn[2]]}-{FW[dn[3]]}.kivo",
            "device_fingerprint": "-".join(FW[b] for b in df[:4])}


def pepper(secret, passphrase):
    s, p = nfkd(secret), nfkd(passphrase)
    msg = "%s|%s|%s|%d" % (DETERMINISTIC_SALT_LABEL, PEPPER_TAG, s, 32)
    salt = hkdf("sha256", msg.encode(), b"", PEPPER_SALT_INFO.encode(), 16)
    return argon2id((s + p).encode(), salt, 4, 65536, 4, 32)


def knock_words(pep, username, count):
    stream = hkdf("sha256", pep, (username + KNOCK_SALT_SUFFIX).encode(), b"knock-derivation", 4 * count)
    return [FW[int.from_bytes(stream[4 * i:4 * i + 4], "big") % len(FW)] for i in range(count)]


def first_without_zero_salt(candidates, salt_of):
    for c in candidates:
        if b"\0" not in salt_of(c):
            return c
    raise RuntimeError("no candidate gives a salt the argon2 CLI can take")


def main():
    fx = {}
    # "Café" composed (U+00E9) and decomposed (e + U+0301); a ligature and full-width digits.
    composed, decomposed = "Caf\u00e9-secret-1", "Cafe\u0301-secret-1"
    fx["proofs"] = [
        {"secret": s, "passphrase": p, "purpose": u, "proof": proof(s, p, u).hex()}
        for s, p, u in [("correct horse battery", "", "base"),
                        ("correct horse battery", "", "wallet"),
                        ("correct horse", " battery", "wallet"),
                        (composed, "pass", "base"), (decomposed, "pass", "base"),
                        ("\ufb01ne-secret \uff11\uff12", "\u00fcber", "wallet")]]

    entropies = [bytes(range(32)), bytes(range(64)), hashlib.sha256(b"entropy").digest() * 3]
    fx["entropy_mnemonics"] = [
        {"entropy": e.hex(), "count": c, "mnemonic": mnemonic_from_entropy(e, c)}
        for e in entropies for c in (0, 9, 27, 99)]

    base_proof = proof("correct horse battery", "", "base")
    fx["base_mnemonic"] = {"proof": base_proof.hex(), "mnemonic": mnemonic_from_entropy(base_proof, 9)}

    fx["derivation_salts"] = [
        {"secret": s, "passphrase": p, "count": c, "stretch": st, "context": ctx,
         "salt": derivation_salt(s, p, c, st, ctx).hex()}
        for s, p, c, st, ctx in [("correct horse battery", "", 9, 0, "QVA77-BASE-IDENTITY"),
                                 (composed, "p\u00e4ss", 24, 3, "QVA77-WALLET-001"),
                                 ("a|b|c-secret", "x|y", 18, 0, "QVA77-IDENTITY-042")]]

    fx["stretch"] = [{"input": bytes(range(64)).hex(), "factor": f,
                      "output": stretch_entropy(bytes(range(64)), f).hex()} for f in (1, 3)]
    fx["stretch"].append({"input": bytes(range(20)).hex(), "factor": 2,
                          "output": stretch_entropy(bytes(range(20)), 2).hex()})

    # Secret-based native derivations (Argon2id 256 MiB each): keep these few.
    native_cases = []
    s = first_without_zero_salt(
        [composed + str(i) for i in range(100)],
        lambda c: derivation_salt(c, "p\u00e4ss", 12, 2, "QVA77-WALLET-001"))
    native_cases.append((s, "p\u00e4ss", 12, 2, "QVA77-WALLET-001"))
    s = first_without_zero_salt(
        ["base|secret-%d" % i for i in range(100)],
        lambda c: derivation_salt(c, "", 9, 0, "QVA77-IDENTITY-007"))
    native_cases.append((s, "", 9, 0, "QVA77-IDENTITY-007"))
    fx["native_secret"] = [
        {"secret": s, "passphrase": p, "count": c, "stretch": st, "context": ctx,
         "mnemonic": native_from_secret(s, p, c, st, ctx)} for s, p, c, st, ctx in native_cases]

    fx["bip39_entropy"] = [
        {"entropy": e.hex(), "count": c, "mnemonic": bip39_from_entropy(e, c)}
        for e in [bytes(range(10)), bytes(range(16)), bytes(range(32)), bytes(range(100, 140))]
        for c in (12, 24)]
    fx["bip39_secret"] = [
        {"secret": s, "passphrase": p, "count": c, "mnemonic": bip39_from_secret(s, p, c)}
        for s, p, c in [("correct horse battery", "", 12), ("correct horse battery", "", 24),
                        (composed, "p\u00e4ss", 12), ("correct horse battery", "TREZOR", 24)]]

    words9 = "abandon ability able about above absent absorb abstract absurd".split()
    fx["identity_mnemonic"] = [
        dict({"words": w, "index": i}, **identity_from_mnemonic(w, i))
        for w, i in [(words9, 1), (words9, 999), (words9, 1000), (words9, 9999999), (words9, 0),
                     (words9, -5), (["Zebra"] + words9[1:], 7), (["x"] * 9, 12)]]

    fx["from_proof"] = [
        dict({"proof": p.hex(), "index": i, "device_id": d}, **from_proof(p, i, d))
        for p, i, d in [(base_proof, 1, 1000), (bytes(range(32)), 999, 9999999),
                        (bytes(range(10)), 42, 123456)]]

    fx["fingerprint_hash"] = [{"fingerprint": f, "hash": hashlib.sha3_256(f.encode()).digest()[:16].hex()}
                              for f in ["", "abandon-ability", "a" * 200]]

    fx["user_identity"] = [dict({"secret": "correct horse battery", "passphrase": "pp", "index": 7,
                                 "version": 1},
                                **user_identity("correct horse battery", "pp", 7, 1))]
    fx["device_identity"] = [dict({"secret": "correct horse battery", "passphrase": "", "device_id": 4242,
                                   "version": 1},
                                  **device_identity("correct horse battery", "", 4242, 1))]

    pep_secret = first_without_zero_salt(
        [composed + "-pepper-%d" % i for i in range(100)],
        lambda c: hkdf("sha256", ("%s|%s|%s|%d" % (DETERMINISTIC_SALT_LABEL, PEPPER_TAG, nfkd(c), 32)).encode(),
                       b"", PEPPER_SALT_INFO.encode(), 16))
    pep = pepper(pep_secret, "p\u00e4ss")
    fx["pepper"] = {"secret": pep_secret, "passphrase": "p\u00e4ss", "pepper": pep.hex(),
                    "knock": [{"username": u, "count": c, "words": knock_words(pep, u, c)}
                              for u, c in [("alice.smith:abandon-ability.kivo", 12), ("bob", 6),
                                           ("bob", 24)]]}

    path = os.path.join(ROOT, "tests", "fixtures", "derivation.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(fx, f, indent=1, ensure_ascii=False)
        f.write("\n")
    print("wrote", path)


if __name__ == "__main__":
    main()
