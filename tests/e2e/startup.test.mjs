// The binary's start-up: options, exit statuses, the start-up log lines and
// the hidden master-secret prompt under a real terminal.

import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnPty, binPath } from './lib/pty.mjs';

const BIN = binPath();
const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qva77-startup-'));
const LOG_PREFIX = String.raw`\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} `;

function run(args, { input = '', env = {} } = {}) {
  const r = spawnSync(BIN, args, {
    cwd: workDir,
    input,
    encoding: 'utf8',
    env: { ...process.env, TERM: 'dumb', ...env },
    timeout: 30000,
  });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

describe('options and exit statuses', () => {
  test('--version prints the version line after the start-up checks', () => {
    const r = run(['--version']);
    assert.equal(r.status, 0);
    assert.equal(r.stdout, 'QVA-77 v2.0.0\n');
    const verifying = r.stderr.search(new RegExp(`^${LOG_PREFIX}🔐 Verifying wordlist integrity\\.\\.\\.$`, 'm'));
    const verified = r.stderr.search(
      new RegExp(`^${LOG_PREFIX}✅ Wordlists verified: firstname=9000, lastname=9000, fingerprint=2048$`, 'm'),
    );
    assert.ok(verifying >= 0 && verified > verifying, r.stderr);
  });

  test('--help or -h anywhere prints the usage text and succeeds', () => {
    for (const args of [['--help'], ['--mode', 'bip39', 'generate', '-h'], ['wallet', '--help'], ['--bogus', '-h']]) {
      const r = run(args);
      assert.equal(r.status, 0, args.join(' '));
      assert.ok(r.stdout.startsWith('\nUsage:\n  qva77 [--mode <qva77|bip39>]'), r.stdout);
      // The pre-scan runs before --mode is read, and colours are off: only the
      // mode label keeps its sequences.
      assert.ok(r.stdout.includes('Current Mode:  \x1b[38;5;51m[QVA-77]\x1b[0m\n'), r.stdout);
      assert.ok(r.stdout.endsWith('  qva77 --web external --external-url https://qva.example.com\n\n'));
      assert.ok(!r.stderr.includes('Usage of'), r.stderr);
    }
  });

  test('other help spellings get the option listing on standard error', () => {
    for (const flag of ['-help', '--h']) {
      const r = run([flag]);
      assert.equal(r.status, 0, flag);
      assert.equal(r.stdout, '');
      assert.match(r.stderr, /^Usage of qva77:\n  -mode string\n/m);
    }
  });

  test('--mode is case-sensitive', () => {
    const r = run(['--mode', 'BIP39', 'generate']);
    assert.equal(r.status, 1);
    assert.equal(r.stdout, '❌ Invalid mode: BIP39 (must be qva77 or bip39)\n');
  });

  test('rejected arguments end with status 2, the problem and the option listing', () => {
    const cases = [
      [['--nope', 'generate'], 'flag provided but not defined: -nope'],
      [
        ['--identity', 'user', '002', 'generate'],
        'invalid value "user" for flag -identity: identity must be in format: user <1-999> or device <1000-9999999>',
      ],
      [['--identity', 'user 1000'], 'invalid value "user 1000" for flag -identity: user identity must be between 1 and 999'],
      [['--words', 'ten'], 'invalid value "ten" for flag -words: parse error'],
      [['--verify-interval', '0s', '--web', 'internal'], 'invalid value "0s" for flag -verify-interval: must be greater than zero'],
    ];
    for (const [args, message] of cases) {
      const r = run(args);
      assert.equal(r.status, 2, args.join(' '));
      assert.ok(r.stderr.includes(`${message}\nUsage of qva77:\n`), r.stderr);
      assert.equal(r.stdout, '');
    }
  });

  test('without a terminal the secret prompt fails with a fatal log line', () => {
    const r = run(['generate'], { input: 'correct horse battery\n' });
    assert.equal(r.status, 1);
    assert.equal(r.stdout, 'Enter master secret: ');
    assert.match(r.stderr, new RegExp(`^${LOG_PREFIX}Failed to read master secret: .+$`, 'm'));
  });
});

// The serving loop's start-up failure: a listen address without a port.
describe('web mode', () => {
  test('--web with an unusable listen address fails with status 1', () => {
    const r = run(['--web', 'internal', '--listen', '127.0.0.1']);
    assert.equal(r.status, 1);
    assert.match(r.stdout, /🔍 Using custom address: 127\.0\.0\.1\n/);
    assert.match(r.stdout, /http:\/\/127\.0\.0\.1:9990\/\?token=[0-9a-f]{64}\n/);
    assert.match(r.stderr, /^❌ Server error: .*missing port/m);
  });
});

describe('master secret prompt on a terminal', () => {
  test('typed secret is not echoed and the command runs', async () => {
    const s = spawnPty(BIN, ['help'], { cwd: workDir });
    await s.waitFor('Enter master secret: ');
    await s.settle();
    s.write('correct horse battery\r');
    const { code } = await s.exited;
    assert.equal(code, 0, s.output);
    assert.ok(!s.output.includes('correct horse'), s.output);
    assert.ok(s.screenText().includes('Usage:'), s.output);
  });

  test('no command word: usage text and status 1', async () => {
    const s = spawnPty(BIN, ['--mode', 'bip39'], { cwd: workDir, env: { TERM: 'dumb' } });
    await s.waitFor('Enter master secret: ');
    await s.settle();
    s.write('correct horse battery\r');
    assert.equal((await s.exited).code, 1, s.output);
    // The mode is stored before the prompt, so the usage shows it.
    assert.ok(s.output.includes('Current Mode:  \x1b[38;5;208m[BIP-39]\x1b[0m'), s.output);
  });

  test('a 7-byte secret is refused', async () => {
    const s = spawnPty(BIN, ['help'], { cwd: workDir, separateStderr: true });
    await s.waitFor('Enter master secret: ');
    await s.settle();
    s.write('1234567\r');
    const { code } = await s.exited;
    assert.equal(code, 1);
    assert.match(s.stderr, new RegExp(`^${LOG_PREFIX}❌ Master secret must be at least 8 characters$`, 'm'));
    assert.ok(!s.screenText().includes('Usage:'));
  });

  test('8 bytes are enough, even as two-byte characters', async () => {
    const s = spawnPty(BIN, ['help'], { cwd: workDir });
    await s.waitFor('Enter master secret: ');
    await s.settle();
    s.write('éééé\r');
    assert.equal((await s.exited).code, 0, s.output);
  });

  test('Ctrl+C at the prompt restores echo and ends with status 1', async () => {
    // The shell reports the terminal mode once the program is gone; its own
    // INT trap keeps it alive without changing how the program gets the signal.
    const s = spawnPty('bash', ['-c', 'trap : INT; "$0" generate; rc=$?; stty -a; exit $rc', BIN], { cwd: workDir });
    await s.waitFor('Enter master secret: ');
    await s.settle();
    s.write('half typed');
    await s.settle();
    s.write('\x03');
    const { code } = await s.exited;
    assert.equal(code, 1, s.output);
    const out = s.output.replace(/\r\n/g, '\n');  // the terminal turns each line feed into CR LF
    const caret = out.indexOf('\x1b[38;5;196m^C\n');
    const zeroed = out.indexOf('\x1b[38;5;226m⚠️  Interrupted - memory zeroed\n\x1b[0m');
    const restored = out.indexOf('\x1b[38;5;46m⚠️  Terminal restored\n\x1b[0m');
    assert.ok(caret >= 0 && zeroed > caret && restored > zeroed, out);
    assert.ok(!out.includes('half typed'), out);
    const stty = out.slice(restored);
    assert.match(stty, /(^|\s)echo(\s|$)/m, stty);
    assert.doesNotMatch(stty, /-echo(\s|$)/m, stty);
  });
});
