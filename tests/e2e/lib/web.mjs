// Starts the binary's web service on a free loopback port in a fresh working
// directory and hands back its address and access token.
//
//   const svc = await startWeb();          // extra arguments: startWeb(['--dev'])
//   await fetch(`${svc.base}/health`);
//   svc.token, svc.cwd, svc.pid, svc.stdout(), svc.stderr()
//   await svc.stop();

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { binPath } from './pty.mjs';

async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

export async function startWeb(extraArgs = [], { cwd } = {}) {
  const dir = cwd ?? fs.mkdtempSync(path.join(os.tmpdir(), 'qva77-web-'));
  const port = await freePort();
  const proc = spawn(binPath(), ['--web', 'internal', '--listen', `127.0.0.1:${port}`, ...extraArgs], {
    cwd: dir,
    env: { ...process.env, TERM: 'dumb' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  let err = '';
  proc.stdout.on('data', (d) => (out += d));
  proc.stderr.on('data', (d) => (err += d));
  const exited = new Promise((resolve) => proc.once('exit', (code) => resolve(code)));
  const base = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + 15000;
  let token = '';
  while (Date.now() < deadline) {
    const m = err.match(/Access token: ([0-9a-f]{64})/);
    if (m) {
      token = m[1];
      try {
        const r = await fetch(`${base}/health`);
        if (r.ok) break;
      } catch {}
    }
    if (proc.exitCode !== null) break;
    await new Promise((r) => setTimeout(r, 50));
  }
  if (!token || proc.exitCode !== null) {
    proc.kill('SIGKILL');
    throw new Error(`web service did not start:\n${out}\n${err}`);
  }
  return {
    base,
    port,
    token,
    cwd: dir,
    pid: proc.pid,
    stdout: () => out,
    stderr: () => err,
    async stop() {
      if (proc.exitCode === null) proc.kill('SIGKILL');
      await exited;
    },
  };
}
