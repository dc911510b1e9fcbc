// A burst of memory-hard direct-secret generations: the gate admits a few,
// queues a few and turns the rest away, while cheap routes keep answering
// and resident memory stays within what the admitted derivations may hold.

import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import { startWeb } from './lib/web.mjs';

const MiB = 1 << 20;
// The service sizes its gate the same way: one slot per two cores (at least
// one), three queued requests per slot.
const slots = Math.max(1, Math.floor(os.availableParallelism() / 2));
const capacity = slots * 4;
const burst = capacity + 2;

let svc;
after(async () => svc && (await svc.stop()));

function rssBytes(pid) {
  const m = fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+) kB/);
  return m ? Number(m[1]) * 1024 : 0;
}

test('cheap routes stay prompt while the gate is full', { timeout: 180000 }, async () => {
  svc = await startWeb();
  const gen = (i) =>
    fetch(`${svc.base}/api/server/generate?token=${svc.token}`, {
      method: 'POST',
      body: JSON.stringify({ secret: `burst secret ${i}`, mode: 0, wordCount: 12 }),
    }).then(async (r) => ({ status: r.status, body: await r.json() }));

  const generations = Array.from({ length: burst }, (_, i) => gen(i));
  let done = false;
  Promise.allSettled(generations).then(() => (done = true));

  let maxRss = 0;
  let slowest = 0;
  const probes = [];
  // Bounded: at most 120 rounds, and only while generations are in flight.
  for (let round = 0; round < 120 && !done; round++) {
    maxRss = Math.max(maxRss, rssBytes(svc.pid));
    for (const [p, init] of [
      ['/health', {}],
      [
        `/api/generate-with-proof?token=${svc.token}`,
        { method: 'POST', body: JSON.stringify({ proof: 'ab'.repeat(32), wordCount: 27 }) },
      ],
    ]) {
      const t0 = performance.now();
      const r = await fetch(`${svc.base}${p}`, init);
      await r.text();
      const took = performance.now() - t0;
      slowest = Math.max(slowest, took);
      probes.push({ p, status: r.status, took });
    }
    await new Promise((r) => setTimeout(r, 200));
  }
  const results = await Promise.all(generations);

  assert.ok(probes.length >= 2, 'probed at least once while generations ran');
  for (const pr of probes) assert.equal(pr.status, 200, pr.p);
  assert.ok(slowest < 1000, `slowest probe took ${slowest.toFixed(0)} ms`);

  const ok = results.filter((r) => r.status === 200);
  const busy = results.filter((r) => r.status === 503);
  assert.equal(ok.length + busy.length, burst, JSON.stringify(results.map((r) => r.status)));
  for (const r of ok) assert.equal(r.body.result.split(' ').length, 12);
  for (const r of busy) assert.ok(r.body.error.length > 0);
  assert.ok(busy.length >= 1, 'requests beyond the queue are turned away');
  assert.ok(ok.length >= slots, 'admitted requests complete');

  const bound = slots * 256 * MiB + 160 * MiB;
  assert.ok(maxRss < bound, `peak RSS ${(maxRss / MiB).toFixed(0)} MiB, bound ${(bound / MiB).toFixed(0)} MiB`);
});
