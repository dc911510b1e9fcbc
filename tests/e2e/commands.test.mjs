// Terminal commands driven through a pseudo-terminal: identities, the wallet
// display, verify and validate. Expected identities and wallets come from
// lib/reference_derivation.mjs, written apart from the program.

import { test } from 'node:test';
import assert from 'node:assert/strict';

import { binPath, spawnPty, stripAnsi } from './lib/pty.mjs';
import {
  bip39,
  bip39FromProof,
  identityFor,
  nativeFromEntropy,
  proof,
} from './lib/reference_derivation.mjs';

const SECRET = 'correct horse battery';
const PASSPHRASE = 'tr0ub4dor';
const RULE = '═'.repeat(69);
const ESC = '\x1b';
const CYAN = `${ESC}[38;5;51m`;
const ORANGE = `${ESC}[38;5;208m`;
const YELLOW = `${ESC}[38;5;226m`;
const RESET = `${ESC}[0m`;

// Without escape sequences and pty line ends; the final reset leaves a lone "\r".
const plain = (text) => stripAnsi(text).replaceAll('\r\n', '\n').replace(/\r$/, '');

// Starts the program and answers the start-up secret prompt.
async function start(args, env = {}) {
  const s = spawnPty(binPath(), args, { env, timeoutMs: 60000 });
  await answer(s, 'Enter master secret: ', SECRET);
  return s;
}

// Waits until the prompt has appeared `times` times in all, then types a line.
async function answer(s, prompt, text, times = 1) {
  await s.waitFor(
    { test: (out) => out.split(prompt).length - 1 >= times, toString: () => `${prompt} (x${times})` },
    { timeoutMs: 20000 },
  );
  await s.settle(100);
  s.write(`${text}\r`);
}

async function secretAndPassphrase(s, passphrase = PASSPHRASE) {
  await answer(s, '🔑 Enter your Master Secret: ', SECRET);
  await answer(s, '🔑 Optional passphrase (press Enter to skip): ', passphrase);
}

function userBlock(id, index) {
  const n = String(index).padStart(3, '0');
  return [
    RULE,
    '✅ YOUR USER IDENTITY',
    RULE,
    '',
    `   User Index:  #${n}`,
    '   Mode:  [QVA-77]',
    '',
    `   📛 Full Name:        ${id.fullName}`,
    `   🆔 User Identity:    ${id.userIdentity}`,
    `   🔍 Fingerprint:      ${id.fingerprint}`,
    `   🔐 Full Fingerprint: ${id.fullFP}`,
    '',
    RULE,
    '',
    '💡 This is your USER identity - safe to share.',
    '⚠️  NEVER share your Master Secret or Passphrase!',
    `💡 User #${n} is deterministic — same secret = same identity`,
    '',
  ].join('\n');
}

function deviceBlock(id, deviceID) {
  const n = String(deviceID).padStart(7, '0');
  return [
    RULE,
    '✅ YOUR DEVICE IDENTITY',
    RULE,
    '',
    `   Device ID:  ${n}`,
    '   Mode:  [QVA-77]',
    '',
    `   📟 Device Name:     ${id.fullName}`,
    `   🌐 Device FQDN:     ${id.userIdentity}`,
    `   🔍 Fingerprint:     ${id.fingerprint}`,
    `   🔐 Full Fingerprint: ${id.fullFP}`,
    '',
    RULE,
    '',
    '💡 This is your DEVICE identity - safe to share for device authentication.',
    '⚠️  NEVER share your Master Secret or Passphrase!',
    `💡 Device ID ${n} is deterministic — same secret = same device name`,
    '',
  ].join('\n');
}

test('identity prints the user identity of the secret and passphrase', async () => {
  const s = await start(['identity']);
  await secretAndPassphrase(s);
  const { code } = await s.exited;
  assert.equal(code, 0);
  const out = plain(s.output);
  assert.ok(out.endsWith(`👤 Deriving User Identity #001 from mnemonic... \n${userBlock(identityFor(SECRET, PASSPHRASE, 1), 1)}\n`), out.slice(-1200));
  assert.ok(!out.includes('User Identity Index'), 'identity without --identity must not ask');
});

test('generate with empty answers prints the same lines as identity', async () => {
  const s = await start(['generate']);
  await answer(s, 'Identity type (user/device, default user): ', '');
  await answer(s, '📛 User Identity Index (default 1, range 1-999): ', '');
  await secretAndPassphrase(s);
  assert.equal((await s.exited).code, 0);
  assert.ok(plain(s.output).includes(userBlock(identityFor(SECRET, PASSPHRASE, 1), 1)));
});

test('generate with --identity "user 5" goes straight to the secret prompt', async () => {
  const s = await start(['--identity', 'user 5', 'generate']);
  await secretAndPassphrase(s, '');
  assert.equal((await s.exited).code, 0);
  const out = plain(s.output);
  assert.ok(!out.includes('Identity type'));
  assert.ok(!out.includes('User Identity Index'));
  assert.ok(out.includes(userBlock(identityFor(SECRET, '', 5), 5)), out.slice(-1200));
});

test('generate answering DEVICE shows device 1000; colours of the number lines stay with TERM=dumb', async () => {
  const s = await start(['generate'], { TERM: 'dumb' });
  await answer(s, 'Identity type (user/device, default user): ', 'DEVICE');
  await answer(s, '📟 Device ID (default 1000, range 1000-9999999): ', '');
  await secretAndPassphrase(s);
  assert.equal((await s.exited).code, 0);
  const raw = s.output.replaceAll('\r\n', '\n');
  assert.ok(plain(raw).includes(deviceBlock(identityFor(SECRET, PASSPHRASE, 1000), 1000)), plain(raw).slice(-1200));
  // Written with their sequences whatever the terminal; everything else plain.
  assert.ok(raw.includes(`   ${CYAN}Device ID:${RESET}  0001000\n`));
  assert.ok(raw.includes(`   ${CYAN}Mode:${RESET}  ${CYAN}[QVA-77]${RESET}\n`));
  assert.ok(raw.includes('\n✅ YOUR DEVICE IDENTITY\n'));
  assert.ok(!raw.includes(`${ESC}[38;5;196m`), 'no red with colours off');
});

test('generate: "x" asks for a user index, 0 asks again, 1000 is refused', async () => {
  const s = await start(['generate']);
  const prompt = '📛 User Identity Index (default 1, range 1-999): ';
  await answer(s, 'Identity type (user/device, default user): ', 'x');
  await answer(s, prompt, '0');
  await answer(s, prompt, '1000', 2);
  const { code } = await s.exited;
  assert.equal(code, 1);
  const out = plain(s.output);
  assert.ok(out.endsWith('❌ Invalid user index: 1000 (must be 1-999)\n'), out.slice(-300));
  assert.ok(s.output.includes(`${ESC}[38;5;196m❌ Invalid user index`), 'failure line is red');
  assert.ok(!out.includes('Enter your Master Secret'));
});

// Confirms every batch with Enter and returns the words as revealed.
async function revealAll(s, batches) {
  for (let b = 1; b <= batches; b++) {
    await s.waitFor(` - Batch ${b}/${batches}`, { timeoutMs: 20000 });
    await s.waitFor({ test: (o) => o.split(' >  ').length - 1 >= b, toString: () => `reader ${b}` });
    await s.settle(50);
    s.write('\r');
  }
  const { code } = await s.exited;
  const screens = plain(s.output).split('🔐 YOUR MNEMONIC').slice(1);
  assert.equal(screens.length, batches);
  const words = [];
  screens.forEach((screen, i) => {
    for (const m of screen.matchAll(/ (\d+)\. (\S+)/g)) {
      const w = Number(m[1]) - 1;
      if (w >= 3 * i && w < 3 * i + 3) words[w] = m[2];
    }
  });
  return { code, words, out: plain(s.output) };
}

async function wallet(args, { count, env, passphrase = PASSPHRASE } = {}) {
  const s = await start([...args, 'wallet'], env);
  if (count !== undefined) await answer(s, '📏 Word count (default ', count);
  await secretAndPassphrase(s, passphrase);
  return s;
}

test('wallet in native mode reveals 27 words in 9 batches, equal to the reference', async () => {
  const s = await wallet([], { count: '' });
  const { code, words, out } = await revealAll(s, 9);
  assert.equal(code, 0);
  assert.deepEqual(words, nativeFromEntropy(proof(SECRET, PASSPHRASE, 'wallet'), 27));
  assert.ok(out.includes(`${RULE}\n💰 WALLET MNEMONIC (27 words)\n${RULE}\n`));
  assert.ok(out.includes('⚠️  This mnemonic is for WALLET use ONLY!\n⚠️  Do NOT use for identity verification!\n'));
  assert.ok(out.includes('(27 WORDS) [QVA-77] - Batch 9/9'));
  assert.ok(out.endsWith(
    '✅ Screen cleared - memory zeroed\n\n✅ Done. Memory zeroed.\n💡 Store this securely for wallet recovery.\n' +
      '⚠️  You used a passphrase - you MUST remember it!\n'), out.slice(-400));
  assert.ok(s.output.includes(`${ESC}[?1049h`) && s.output.includes(`${ESC}[?1049l`), 'alternate screen entered and left');
});

test('wallet in BIP-39 mode reveals 24 valid words in 8 batches; TERM=dumb keeps only the mode and countdown colours', async () => {
  const s = await wallet(['--mode', 'bip39'], { count: '', env: { TERM: 'dumb' }, passphrase: '' });
  const { code, words, out } = await revealAll(s, 8);
  assert.equal(code, 0);
  const mnemonic = words.join(' ');
  assert.equal(mnemonic, bip39FromProof(proof(SECRET, '', 'wallet'), 24).join(' '));
  assert.ok(bip39.validateMnemonic(mnemonic));
  assert.ok(out.includes('📏 Word count (default 24): '));
  assert.ok(out.includes('💰 Deriving BIP-39 wallet mnemonic... '));
  assert.ok(!out.includes('You used a passphrase'));

  const raw = s.output;
  assert.ok(!raw.includes(`${ESC}[?1049h`), 'no alternate screen');
  assert.ok(raw.includes(`(24 WORDS) ${ORANGE}[BIP-39]${RESET} - Batch 1/8`));
  assert.ok(raw.includes(`   ${YELLOW}⏱  Auto-exit in 18 seconds if idle...${RESET}    `));
  assert.ok(raw.includes(`   ${YELLOW}⏱  Auto-exit in 18 seconds... (Enter to exit now)${RESET}    `));
  assert.ok(!raw.includes(`${ESC}[38;5;15m`), 'cells are not coloured');
  assert.ok(raw.replaceAll('\r\n', '\n').includes('\n'.repeat(50)), 'screen cleared with blank lines');
});

test('--words 12 in native mode gives the first 12 native words in 4 batches', async () => {
  const s = await wallet(['--words', '12']);
  const { code, words, out } = await revealAll(s, 4);
  assert.equal(code, 0);
  assert.ok(!out.includes('Word count (default'));
  assert.deepEqual(words, nativeFromEntropy(proof(SECRET, PASSPHRASE, 'wallet'), 12));
});

test('--words 18 in BIP-39 mode is refused by the derivation', async () => {
  const s = await wallet(['--mode', 'bip39', '--words', '18']);
  assert.equal((await s.exited).code, 1);
  const out = plain(s.output);
  assert.ok(out.endsWith('❌ Failed to derive wallet: invalid BIP39 word count: 18 (must be 12 or 24)\n'), out.slice(-300));
  assert.ok(!out.includes('YOUR MNEMONIC'));
});

// The one test that takes the real 18 seconds.
test('an idle middle batch auto-exits after 18 seconds without showing later words', async () => {
  const s = await wallet(['--words', '9']);
  const expected = nativeFromEntropy(proof(SECRET, PASSPHRASE, 'wallet'), 9);
  await s.waitFor(' - Batch 1/3');
  await s.settle(100);
  s.write('\r');
  await s.waitFor(' - Batch 2/3');
  const shown = Date.now();
  const { code } = await s.exited;
  const idle = Date.now() - shown;
  assert.equal(code, 0);
  assert.ok(idle >= 17500 && idle < 25000, `display ended after ${idle} ms`);

  const out = plain(s.output);
  let at = out.indexOf(' - Batch 2/3');
  for (let n = 18; n >= 1; n--) {
    const next = out.indexOf(`⏱  Auto-exit in ${n} seconds if idle...`, at);
    assert.ok(next > at, `countdown ${n}`);
    at = next;
  }
  assert.ok(out.indexOf('\n⏱  Auto-exit for security\n', at) > at);
  assert.ok(!out.includes('Batch 3/3'));
  const lastScreen = out.slice(out.indexOf(' - Batch 2/3'));
  assert.ok(lastScreen.includes(`  4. ${expected[3].padEnd(15)}`));
  for (const n of [7, 8, 9]) assert.ok(lastScreen.includes(`  ${n}. ${'░'.repeat(15)}`), `cell ${n} hidden`);
  assert.ok(out.endsWith('✅ Done. Memory zeroed.\n💡 Store this securely for wallet recovery.\n' +
    '⚠️  You used a passphrase - you MUST remember it!\n'), out.slice(-300));
});

test('Ctrl+C during the display leaves the alternate screen and ends with status 1', async () => {
  const s = await wallet(['--words', '9']);
  await s.waitFor(' >  ');
  await s.settle(100);
  s.write('\x03');
  const { code } = await s.exited;
  assert.equal(code, 1);
  const raw = s.output;
  const entered = raw.indexOf(`${ESC}[?1049h`);
  const interrupted = raw.indexOf('^C');
  const left = raw.indexOf(`${ESC}[?1049l`, interrupted);
  assert.ok(entered >= 0 && interrupted > entered && left > interrupted, 'alternate screen left after ^C');
  const out = plain(raw);
  const cleared = out.indexOf('✅ Screen cleared - memory zeroed', out.indexOf('^C'));
  assert.ok(cleared > 0 && cleared < out.indexOf('⚠️  Interrupted - memory zeroed'));
  assert.ok(!out.includes('✅ Done. Memory zeroed.'));
});

async function verify(line) {
  const s = await start(['verify']);
  await answer(s, '📝 Enter mnemonic to verify: ', line);
  const { code } = await s.exited;
  return { code, out: plain(s.output) };
}

test('verify accepts a 24-word mnemonic in capitals with extra blanks', async () => {
  const words = bip39.entropyToMnemonic('f'.repeat(63) + '0').toUpperCase().split(' ');
  const { code, out } = await verify(`   ${words.join('   ')}  `);
  assert.equal(code, 0);
  assert.ok(out.endsWith('📋 Detected mode: BIP39\n\n✅ Valid mnemonic!\n   Word Count:  24\n   Mode:        BIP39\n   Checksum:    ✓ Valid\n'), out.slice(-300));
});

test('verify refuses a bad checksum, a non-list word and a wrong count', async () => {
  const valid = bip39.entropyToMnemonic('00112233445566778899aabbccddeeff').split(' ');
  const list = bip39.wordlists.english;
  const broken = list.map((w) => [...valid.slice(0, 11), w].join(' ')).find((m) => !bip39.validateMnemonic(m));
  const cases = [
    [broken, '❌ Invalid BIP39 checksum\n'],
    ['abandon ability able Kivoxx above absent absorb abstract absurd', '❌ Invalid words: 4:Kivoxx\n'],
    [Array(10).fill('abandon').join(' '), '❌ Invalid word count: 10\n'],
  ];
  for (const [line, message] of cases) {
    const { code, out } = await verify(line);
    assert.equal(code, 1, line);
    assert.ok(out.endsWith(message), out.slice(-200));
  }
});

test('validate reports the word-list size and ends with status 0', async () => {
  const s = await start(['validate']);
  const { code } = await s.exited;
  assert.equal(code, 0);
  assert.ok(plain(s.output).endsWith('   Wordlist size: 2048 words\n   Statistical validation placeholder.\n\n✅ Validation check complete\n'));
});
