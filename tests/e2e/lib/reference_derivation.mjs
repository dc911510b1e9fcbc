// A second, independent implementation of the terminal's derivations, built on
// node's own PBKDF2, SHAKE256 and SHA3-512 and the bip39 package's word list,
// so end-to-end tests can check the binary against values it did not compute.

import { createHash, pbkdf2Sync } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const root = process.env.QVA77_SOURCE_DIR ?? process.cwd();
const require = createRequire(path.join(root, 'package.json'));
export const bip39 = require('bip39');
const english = require('bip39/src/wordlists/english.json');

const readList = (name) =>
  readFileSync(path.join(root, 'pkg', 'shared', 'wordlists', name), 'utf8')
    .split('\n')
    .filter((w) => w.length > 0);
const firstNames = readList('firstname.txt');
const lastNames = readList('lastname.txt');

// The proof salt is "qva77-" + purpose + "-v1" on every side (terminal and
// browser); secret and passphrase are simply concatenated.
export function proof(secret, passphrase, purpose) {
  return pbkdf2Sync(Buffer.from(secret + passphrase, 'utf8'), Buffer.from(`qva77-${purpose}-v1`), 600000, 32, 'sha256');
}

// Native words from entropy: SHAKE256 stream, 4 bytes per word, XOR with the
// position times 0x9E3779B1, low 11 bits.
export function nativeFromEntropy(entropy, count) {
  const stream = createHash('shake256', { outputLength: 4 * count }).update(entropy).digest();
  const words = [];
  for (let i = 0; i < count; i++) {
    const mult = Number((BigInt(i) * 2654435761n) % 4294967296n);
    words.push(english[((stream.readUInt32BE(4 * i) ^ mult) >>> 0) % 2048]);
  }
  return words;
}

export function bip39FromProof(proofBytes, count) {
  const entropy = count === 12 ? proofBytes.subarray(0, 16) : proofBytes.subarray(0, 32);
  return bip39.entropyToMnemonic(entropy.toString('hex')).split(' ');
}

// User (index < 1000) or device identity from the 9-word base mnemonic.
export function identityFromMnemonic(words, index) {
  const h = createHash('sha3-512').update(`${words.join(' ')}|${index}`).digest();
  const s = (k) => h.readUInt16BE(2 * k);
  const fw = (k) => english[s(k) % english.length];
  if (index < 1000) {
    const first = firstNames[s(0) % firstNames.length];
    const last = lastNames[s(1) % lastNames.length];
    const [a, b, c, d, e] = [2, 3, 4, 5, 6].map(fw);
    return {
      fullName: `${first}.${last}`,
      userIdentity: `${first.toLowerCase()}.${last.toLowerCase()}:${a}-${b}.kivo`,
      fingerprint: `${a}-${b}`,
      fullFP: [a, b, c, d, e].join('-'),
    };
  }
  const [w0, w1, w2, w3, f4, f5, f6, f7, f8, f9] = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9].map(fw);
  return {
    fullName: `${w0}-${w1}.${w2}-${w3}`,
    userIdentity: `${w0}-${w1}.${w2}-${w3}.kivo`,
    fingerprint: [f4, f5, f6, f7].join('-'),
    fullFP: [f4, f5, f6, f7, f8, f9].join('-'),
  };
}

export function identityFor(secret, passphrase, index) {
  const base = nativeFromEntropy(proof(secret, passphrase, 'base'), 9);
  return identityFromMnemonic(base, index);
}
