// Checks the committed word lists and manifest with code we did not write:
// the bip39 package's English list and node's own SHA3-512.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';

const root = process.env.QVA77_SOURCE_DIR ?? process.cwd();
const folder = path.join(root, 'pkg', 'shared', 'wordlists');
const read = (name) => readFileSync(path.join(folder, name));
const require = createRequire(path.join(root, 'package.json'));

test('fingerprint.txt is the BIP-39 English list byte for byte', () => {
  const english = require('bip39/src/wordlists/english.json');
  assert.equal(english.length, 2048);
  assert.ok(read('fingerprint.txt').equals(Buffer.from(english.join('\n'), 'utf8')));
});

test('manifest digests and counts match the files', () => {
  const text = read('checksums.json').toString('utf8');
  const manifest = JSON.parse(text);
  assert.deepEqual(Object.keys(manifest), ['firstname', 'lastname', 'fingerprint']);
  assert.equal(JSON.stringify(manifest, null, 2) + '\n', text);

  const counts = { firstname: 9000, lastname: 9000, fingerprint: 2048 };
  for (const [key, entry] of Object.entries(manifest)) {
    assert.deepEqual(Object.keys(entry), ['file', 'algorithm', 'checksum', 'count'], key);
    const bytes = readFileSync(path.join(root, entry.file));
    assert.equal(entry.file, `pkg/shared/wordlists/${key}.txt`);
    assert.equal(entry.algorithm, 'SHA3-512');
    assert.equal(entry.checksum, createHash('sha3-512').update(bytes).digest('hex'), key);
    assert.equal(entry.count, counts[key]);
    assert.equal(bytes.toString('ascii').split(/\s+/).filter(Boolean).length, counts[key], key);
  }
});

test('the generator reproduces the committed files', () => {
  const tmp = mkdtempSync(path.join(tmpdir(), 'qva77-wl-'));
  try {
    const out = path.join(tmp, 'pkg', 'shared', 'wordlists');
    mkdirSync(out, { recursive: true });
    copyFileSync(path.join(folder, 'fingerprint.txt'), path.join(out, 'fingerprint.txt'));
    execFileSync('python3', [path.join(root, 'scripts', 'gen-wordlists.py'), tmp]);
    for (const name of ['firstname.txt', 'lastname.txt', 'checksums.json']) {
      assert.ok(readFileSync(path.join(out, name)).equals(read(name)), name);
    }
  } finally {
    rmSync(tmp, { recursive: true, force: true });
  }
});
