// The web service against the running binary: routing, token check, pages,
// static files, the generation API, limits and the audit file.

import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { createRequire } from 'node:module';
import { startWeb } from './lib/web.mjs';
import { nativeFromEntropy } from './lib/reference_derivation.mjs';

const bip39 = createRequire(import.meta.url)('bip39');

let svc;
before(async () => {
  svc = await startWeb();
});
after(async () => {
  await svc.stop();
});

const url = (p) => `${svc.base}${p}`;
const withToken = (p) => url(`${p}${p.includes('?') ? '&' : '?'}token=${svc.token}`);
const post = (u, body, headers = {}) =>
  fetch(u, { method: 'POST', body: typeof body === 'string' ? body : JSON.stringify(body), headers, redirect: 'manual' });
const PROOF = 'ab'.repeat(32);
const rawGet = (p) =>
  new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port: svc.port, path: p }, (res) => {
      res.resume();
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers }));
    }).on('error', reject);
  });

describe('frame and routing', () => {
  test('health answers any method without a token', async () => {
    for (const method of ['GET', 'POST', 'DELETE']) {
      const r = await fetch(url('/health'), { method });
      assert.equal(r.status, 200);
      assert.equal(r.headers.get('content-type'), 'application/json');
      assert.equal(await r.text(), '{"status":"ok","version":"2.0.0"}\n');
    }
  });

  test('the token check runs before the method check', async () => {
    const noToken = await fetch(url('/api/generate-with-proof'));
    assert.equal(noToken.status, 401);
    assert.equal(await noToken.text(), '{"error":"Unauthorized"}\n');
    const r = await fetch(withToken('/api/generate-with-proof'));
    assert.equal(r.status, 405);
    assert.equal(await r.text(), '{"error":"Method not allowed"}\n');
  });

  test('paths: fall-through, cleaning and slash redirects', async () => {
    const cases = [
      ['/api/identity/', 404, null],
      ['/index.html', 404, null],
      ['/favicon.ico', 404, null],
      ['/verify', 301, '/verify/'],
      ['/static?x=1', 301, '/static/?x=1'],
      ['//health', 301, '/health'],
      ['/static/', 404, null],
    ];
    for (const [p, status, location] of cases) {
      const r = await fetch(url(p), { redirect: 'manual' });
      assert.equal(r.status, status, p);
      if (location) assert.equal(r.headers.get('location'), location, p);
      if (status === 404) assert.equal(await r.text(), '404 page not found\n', p);
    }
  });

  test('an escaped dot-dot segment is cleaned, never read', async () => {
    // fetch() would resolve the dots itself; send the path as written.
    for (const [p, location] of [['/static/%2e%2e/qva.html', '/qva.html'], ['/static/..%2f..%2fetc/passwd', '/etc/passwd']]) {
      const r = await rawGet(p);
      assert.equal(r.status, 301, p);
      assert.equal(r.headers.location, location, p);
    }
  });

  test('routes of later work answer 501 behind their guards', async () => {
    const open = await post(url('/api/auth/init'), {});
    assert.equal(open.status, 501);
    assert.match((await open.json()).error, /Not implemented/);
    assert.equal((await post(url('/api/identity/save'), {})).status, 401);
  });
});

describe('pages and static files', () => {
  test('main page fills the token only for a valid one; POST is audited as GET', async () => {
    const good = await (await fetch(withToken('/'))).text();
    assert.ok(good.includes(`"${svc.token}"`));
    const r = await post(url('/'), '');
    assert.equal(r.status, 200);
    assert.equal(r.headers.get('content-type'), 'text/html; charset=utf-8');
    const page = await r.text();
    assert.ok(!page.includes(svc.token));
    assert.ok(!page.includes('{{'));
    const audit = fs.readFileSync(path.join(svc.cwd, 'log/qva77/audit.log'), 'utf8');
    assert.match(audit, /\] API: GET \/ from 127\.0\.0\.1 - Status: 200\n/);
    assert.doesNotMatch(audit, /API: POST \/ from/);
  });

  test('static files by type, raw, and refusals', async () => {
    const cases = [
      ['/static/qva.css', 200, 'text/css'],
      ['/static/qva.js', 200, 'application/javascript'],
      ['/static/qrcode.min.js', 200, 'application/javascript'],
      ['/static/qva.html', 200, 'text/plain'],
      ['/static/nothing.js', 404, 'text/plain; charset=utf-8'],
      ['/static/sub/qva.css', 404, 'text/plain; charset=utf-8'],
    ];
    for (const [p, status, type] of cases) {
      const r = await fetch(url(p));
      assert.equal(r.status, status, p);
      assert.equal(r.headers.get('content-type'), type, p);
      const body = await r.text();
      if (p === '/static/qva.html') assert.ok(body.includes('{{TOKEN}}'));
      if (p === '/static/qrcode.min.js') assert.ok(body.includes('QRCode'));
    }
  });
});

describe('proof routes', () => {
  test('proof checks come first, in order, then the mode', async () => {
    const cases = [
      [{ proof: '', mode: 2 }, 'Proof required'],
      [{ proof: 'a'.repeat(63), mode: 2 }, 'Invalid proof length'],
      [{ proof: 'a'.repeat(65) }, 'Invalid proof length'],
      [{ proof: 'g' + 'a'.repeat(63), mode: 2 }, 'Invalid proof format'],
      [{ proof: PROOF, mode: 2 }, 'Invalid mode'],
      [{ proof: 7 }, 'Invalid request'],
    ];
    for (const [body, message] of cases) {
      const r = await post(withToken('/api/generate-with-proof'), body);
      assert.equal(r.status, 400, message);
      assert.deepEqual(await r.json(), { error: message });
    }
    const bad = await post(withToken('/api/generate-with-proof'), 'not json');
    assert.deepEqual(await bad.json(), { error: 'Invalid request' });
  });

  test('native words match an independent derivation; upper-case proof gives the same', async () => {
    const lower = await post(withToken('/api/generate-with-proof'), { proof: PROOF, mode: 0, wordCount: 27 });
    assert.equal(lower.status, 200);
    const text = await lower.text();
    assert.ok(text.startsWith('{"result":"') && text.endsWith('","success":true}\n'));
    const { result } = JSON.parse(text);
    assert.equal(result, nativeFromEntropy(Buffer.from(PROOF, 'hex'), 27).join(' '));
    const upper = await post(withToken('/api/generate-with-proof'), { proof: PROOF.toUpperCase(), wordCount: 27 });
    assert.equal((await upper.json()).result, result);
    const bip = await post(withToken('/api/generate-with-proof'), { proof: PROOF, mode: 1, wordCount: 12 });
    assert.equal((await bip.json()).result.split(' ').length, 12);
  });

  test('base mnemonic sessions are keyed by the query token, not the header', async () => {
    // Nothing stored under the header-only key yet: 401 wins over the bad index.
    const early = await post(url('/api/identity/from-mnemonic'), { index: 0 }, { 'X-Access-Token': svc.token });
    assert.equal(early.status, 401);
    assert.deepEqual(await early.json(), { error: 'Session expired - please regenerate identity' });

    const stored = await post(withToken('/api/get-base-mnemonic-with-proof'), { proof: PROOF });
    assert.equal(await stored.text(), '{"success":true}\n');
    const viaHeader = await post(url('/api/identity/from-mnemonic'), { index: 1 }, { 'X-Access-Token': svc.token });
    assert.equal(viaHeader.status, 401);

    const range = await post(withToken('/api/identity/from-mnemonic'), { index: 0 });
    assert.deepEqual(await range.json(), { error: 'Index must be between 1 and 9999999' });
    const user = await post(withToken('/api/identity/from-mnemonic'), { index: 1 });
    assert.equal(user.status, 200);
    const body = await user.json();
    assert.equal(body.success, true);
    assert.equal(body.identity.identity_index, 1);
    assert.deepEqual(Object.keys(body), ['identity', 'success']);
    const device = await post(withToken('/api/identity/from-mnemonic'), { index: 1000 });
    assert.equal(device.status, 200);
    assert.match((await device.json()).identity.user_identity, /^\w+-\w+\.\w+-\w+\.kivo$/);
  });

  test('a body over 1 MiB gets 413 and changes nothing', async () => {
    const before = await (await post(withToken('/api/identity/from-mnemonic'), { index: 2 })).json();
    const big = JSON.stringify({ proof: 'cd'.repeat(32), pad: 'x'.repeat(1 << 20) });
    const r = await post(withToken('/api/get-base-mnemonic-with-proof'), big);
    assert.equal(r.status, 413);
    assert.ok((await r.json()).error);
    const after = await (await post(withToken('/api/identity/from-mnemonic'), { index: 2 })).json();
    assert.deepEqual(after.identity.user_identity, before.identity.user_identity);
  });
});

describe('direct-secret routes', () => {
  test('result style: plain 405, malformed JSON is 200 with success false', async () => {
    const get = await fetch(withToken('/api/generate'));
    assert.equal(get.status, 405);
    assert.equal(get.headers.get('content-type'), 'text/plain; charset=utf-8');
    assert.equal(get.headers.get('x-content-type-options'), 'nosniff');
    assert.equal(await get.text(), 'Method not allowed\n');
    const bad = await post(withToken('/api/generate'), '{oops');
    assert.equal(bad.status, 200);
    assert.equal(await bad.text(), '{"success":false,"error":"Invalid request"}\n');
  });

  test('secret checks come before the mode check', async () => {
    const short = await post(withToken('/api/server/generate'), { secret: 'short', mode: 9 });
    assert.equal(short.status, 400);
    assert.deepEqual(await short.json(), { error: 'Secret must be at least 8 characters' });
    const mode = await post(withToken('/api/server/generate'), { secret: 'long enough', mode: 9 });
    assert.deepEqual(await mode.json(), { error: 'Invalid mode' });
    const digits = await (await post(withToken('/api/generate'), { secret: '12345678', mode: 9 })).json();
    assert.equal(digits.success, false);
    assert.notEqual(digits.error, 'Invalid mode');
    const gmode = await (await post(withToken('/api/generate'), { secret: 'long enough', mode: 9 })).json();
    assert.deepEqual(gmode, { success: false, error: 'Invalid mode' });
  });

  test('derivations from the secret succeed through the gate and agree across routes', async () => {
    const secret = { secret: 'correct horse', passphrase: 'battery' };
    const words = new Set(bip39.wordlists.english);
    const direct = await post(withToken('/api/server/generate'), { ...secret, mode: 0, wordCount: 27 });
    assert.equal(direct.status, 200);
    const native = await direct.json();
    assert.equal(native.success, true);
    assert.equal(native.result.split(' ').length, 27);
    assert.ok(native.result.split(' ').every((w) => words.has(w)));
    // Same derivation behind the result-style route.
    const result = await (await post(withToken('/api/generate'), { ...secret, mode: 0, wordCount: 27 })).json();
    assert.deepEqual(result, native);

    const bip = await (await post(withToken('/api/server/generate'), { ...secret, mode: 1, wordCount: 24 })).json();
    assert.ok(bip39.validateMnemonic(bip.result), bip.result);

    const idm = await (await post(withToken('/api/identity/mnemonic'), secret)).json();
    assert.equal(idm.success, true);
    assert.equal(idm.result.split(' ').length, 9);

    const base = await post(withToken('/api/get-base-mnemonic'), secret);
    assert.equal(await base.text(), '{"success":true}\n');
    const user = await (await post(withToken('/api/identity/from-mnemonic'), { index: 1 })).json();
    assert.equal(user.success, true);
    assert.match(user.identity.user_identity, /^[a-z]+\.[a-z]+:[a-z]+-[a-z]+\.kivo$/);
  });

  test('identity index 1000 passes the range check and is refused by the derivation', async () => {
    const r = await post(withToken('/api/identity'), { secret: 'correct horse', identityIndex: 1000 });
    assert.equal(r.status, 200);
    const body = await r.json();
    assert.equal(body.success, false);
    assert.ok(body.error.length > 0);
    const range = await (await post(withToken('/api/identity'), { secret: 'correct horse', identityIndex: 0 })).json();
    assert.deepEqual(range, { success: false, error: 'Identity index must be between 1 and 9999999' });
  });
});

describe('audit file', () => {
  test('owner-only modes and one line per event', async () => {
    await fetch(url('/api/generate'));
    const dir = path.join(svc.cwd, 'log/qva77');
    assert.equal(fs.statSync(dir).mode & 0o777, 0o700);
    assert.equal(fs.statSync(path.join(dir, 'audit.log')).mode & 0o777, 0o600);
    const lines = fs.readFileSync(path.join(dir, 'audit.log'), 'utf8').trimEnd().split('\n');
    const stamp = String.raw`\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)\] `;
    for (const line of lines) assert.match(line, new RegExp(`^${stamp}[A-Z_]+: .* - .*$`));
    assert.ok(lines.some((l) => new RegExp(`^${stamp}API: GET /api/generate from 127\\.0\\.0\\.1 - Status: 401$`).test(l)));
    assert.ok(lines.some((l) => l.includes('API: POST /api/generate-with-proof from 127.0.0.1 - Status: 200')));
    assert.match(lines[0], /WEB_SERVER_START: QVA-77 web server starting - addr=127\.0\.0\.1:\d+, mode=internal, external=$/);
  });
});
