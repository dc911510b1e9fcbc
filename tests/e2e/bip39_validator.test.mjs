// Every BIP-39 mnemonic the engine produces must pass an independent BIP-39
// implementation: the npm bip39 package validates them and, where the entropy
// is taken as given, produces the very same words.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { randomBytes, randomInt } from 'node:crypto';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const bip39 = require('bip39');

const tool = process.env.QVA77_DERIVE_TOOL ||
  path.join(path.dirname(process.env.QVA77_BIN || 'build/qva77'), 'derive_tool');

function run(lines) {
  const r = spawnSync(tool, [], { input: lines.join('\n') + '\n', encoding: 'utf8', maxBuffer: 64 << 20 });
  assert.equal(r.status, 0, `derive_tool failed: ${r.stderr}`);
  const out = r.stdout.split('\n').filter((l) => l.length > 0);
  assert.equal(out.length, lines.length);
  return out;
}

const hex = (s) => Buffer.from(s, 'utf8').toString('hex');
const entBytes = (count) => (count === 12 ? 16 : 32);

test('mnemonics from entropy pass the bip39 validator', () => {
  const cases = [];
  for (let i = 0; i < 600; i++) {
    cases.push({ entropy: randomBytes(randomInt(1, 65)), count: i % 2 ? 12 : 24 });
  }
  const out = run(cases.map((c) => `bip39-entropy ${c.entropy.toString('hex')} ${c.count}`));
  cases.forEach((c, i) => {
    const words = out[i];
    assert.equal(words.split(' ').length, c.count, words);
    assert.ok(bip39.validateMnemonic(words), `invalid: ${words}`);
    if (c.entropy.length >= entBytes(c.count)) {
      assert.equal(words, bip39.entropyToMnemonic(c.entropy.subarray(0, entBytes(c.count))));
    }
  });
});

test('mnemonics from a secret pass the bip39 validator and follow the seed function', () => {
  const alphabet = ['a', 'Z', '7', ' ', '|', 'é', 'e\u0301', 'ﬁ', '１', 'Ω', '😀'];
  const pick = (n) => Array.from({ length: n }, () => alphabet[randomInt(alphabet.length)]).join('');
  const cases = [];
  for (let i = 0; i < 150; i++) {
    cases.push({ secret: 'x' + pick(randomInt(8, 30)), pass: i % 3 ? pick(randomInt(0, 12)) : '',
      count: i % 2 ? 12 : 24 });
  }
  const out = run(cases.map((c) => `bip39-secret ${hex(c.secret)} ${c.pass ? hex(c.pass) : '-'} ${c.count}`));
  cases.forEach((c, i) => {
    const words = out[i];
    assert.ok(bip39.validateMnemonic(words), `invalid: ${words}`);
    // The engine treats the secret as the sentence of the BIP-39 seed function.
    const seed = bip39.mnemonicToSeedSync(c.secret, c.pass);
    assert.equal(words, bip39.entropyToMnemonic(seed.subarray(0, entBytes(c.count))), JSON.stringify(c));
  });
});
