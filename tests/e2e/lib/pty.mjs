// Runs a program under a pseudo-terminal, so that it sees a real terminal on
// standard input and output (hidden reads, colours, Ctrl+C as a signal).
//
// Node has no pty of its own; a short python3 relay (its standard `pty`
// module) sits between this process and the program.
//
// Usage:
//   import { spawnPty, binPath } from './lib/pty.mjs';
//   const s = spawnPty(binPath(), ['--mode', 'bip39', 'wallet'], { env: { TERM: 'dumb' } });
//   await s.waitFor('Enter master secret: ');      // text or RegExp, on screen so far
//   await s.settle();                               // let the program reach its read
//   s.write('correct horse\r');                     // keystrokes; "\r" is Enter
//   s.write('\x03');                                // Ctrl+C
//   const { code } = await s.exited;                // exit status (128+N after signal N)
//   s.output                                        // everything written to the terminal
//   s.screenText()                                  // the same without escape sequences
//   s.stderr                                        // standard error, with { separateStderr: true }
// Sessions are killed after `timeoutMs` (default 30 s) so a stuck program cannot
// hang the test run.

import { spawn } from 'node:child_process';
import path from 'node:path';

const RELAY = String.raw`
import os, pty, select, sys
separate = os.environ.pop('PTY_SEPARATE_STDERR', '') == '1'
err = os.dup(2)
pid, master = pty.fork()
if pid == 0:
    if separate:
        os.dup2(err, 2)
    try:
        os.execvp(sys.argv[1], sys.argv[1:])
    finally:
        os._exit(127)
watch = [master, 0]
while True:
    ready, _, _ = select.select(watch, [], [])
    if master in ready:
        try:
            data = os.read(master, 65536)
        except OSError:
            data = b''
        if not data:
            break
        os.write(1, data)
    if 0 in ready:
        data = os.read(0, 65536)
        if data:
            os.write(master, data)
        else:
            watch.remove(0)
_, status = os.waitpid(pid, 0)
code = os.waitstatus_to_exitcode(status)
sys.exit(code if code >= 0 else 128 - code)
`;

export function binPath() {
  const bin = process.env.QVA77_BIN;
  if (!bin) throw new Error('QVA77_BIN is not set');
  return path.resolve(bin);
}

export function stripAnsi(text) {
  return text.replace(/\x1b[^A-Za-z]*[A-Za-z]/g, '');
}

export function spawnPty(program, args = [], { env = {}, cwd, separateStderr = false, timeoutMs = 30000 } = {}) {
  const childEnv = { ...process.env, TERM: 'xterm-256color', ...env };
  if (separateStderr) childEnv.PTY_SEPARATE_STDERR = '1';
  for (const [k, v] of Object.entries(childEnv)) if (v === undefined) delete childEnv[k];
  const child = spawn('python3', ['-c', RELAY, program, ...args], {
    cwd,
    env: childEnv,
    stdio: ['pipe', 'pipe', 'pipe'],
  });

  let output = '';
  let stderr = '';
  const waiters = new Set();
  const notify = () => {
    for (const w of waiters) w();
  };
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  child.stdout.on('data', (d) => {
    output += d;
    notify();
  });
  child.stderr.on('data', (d) => {
    stderr += d;
    notify();
  });

  const killer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
  const exited = new Promise((resolve) => {
    child.on('close', (code, signal) => {
      clearTimeout(killer);
      notify();
      resolve({ code, signal });
    });
  });
  let done = false;
  exited.then(() => {
    done = true;
    notify();
  });

  const session = {
    child,
    exited,
    get output() {
      return output;
    },
    get stderr() {
      return stderr;
    },
    screenText() {
      return stripAnsi(output);
    },
    write(keys) {
      child.stdin.write(keys);
    },
    // Resolves once the screen (or, with { stream: 'stderr' }, standard
    // error) contains the text or matches the pattern; rejects on timeout or
    // when the program ends first.
    waitFor(pattern, { timeoutMs: waitMs = 10000, stream = 'output' } = {}) {
      const seen = () => {
        const text = stream === 'stderr' ? stderr : output;
        return typeof pattern === 'string' ? text.includes(pattern) : pattern.test(text);
      };
      return new Promise((resolve, reject) => {
        const check = () => {
          if (seen()) {
            cleanup();
            resolve(stream === 'stderr' ? stderr : output);
          } else if (done) {
            cleanup();
            reject(new Error(`program ended before ${pattern} appeared; screen:\n${output}\nstderr:\n${stderr}`));
          }
        };
        const timer = setTimeout(() => {
          cleanup();
          reject(new Error(`timed out waiting for ${pattern}; screen:\n${output}\nstderr:\n${stderr}`));
        }, waitMs);
        const cleanup = () => {
          clearTimeout(timer);
          waiters.delete(check);
        };
        waiters.add(check);
        check();
      });
    },
    // A short pause after a prompt appears, so the program has switched the
    // terminal mode before keys arrive.
    settle(ms = 200) {
      return new Promise((r) => setTimeout(r, ms));
    },
    kill(signal = 'SIGKILL') {
      child.kill(signal);
    },
  };
  return session;
}
