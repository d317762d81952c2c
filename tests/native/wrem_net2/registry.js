// The relay service's web endpoint on loopback for the end-to-end tests: the
// handle registry, handle search, GIF search and media, helper knocks, and a
// few pages that misbehave on purpose. Prints "PORT <n>" once it listens; ends
// when its standard input closes.
'use strict';
const http = require('http');
const crypto = require('crypto');

const handles = new Map(); // name -> {key, invite, bio, listed, display}
const knocks = new Map();  // name -> {p, t, e}
const spki = Buffer.from('302a300506032b6570032100', 'hex');

function verify(keyHex, text, sigHex) {
  try {
    const key = crypto.createPublicKey({ key: Buffer.concat([spki, Buffer.from(keyHex, 'hex')]), format: 'der', type: 'spki' });
    return crypto.verify(null, Buffer.from(text, 'utf8'), key, Buffer.from(sigHex, 'hex'));
  } catch (e) {
    return false;
  }
}

function send(res, status, body, type) {
  const b = Buffer.isBuffer(body) ? body : Buffer.from(typeof body === 'string' ? body : JSON.stringify(body));
  res.writeHead(status, { 'Content-Type': type || 'application/json', 'Content-Length': b.length });
  res.end(b);
}

function handleSigned(action, j) {
  const parts = ['velmo-handle/v1', action, j.name];
  if (action === 'claim') parts.push(j.invite, j.bio);
  if (action === 'listing') parts.push(j.listed ? '1' : '0', j.display);
  parts.push(String(j.t));
  return parts.join('\n');
}

function registry(action, j, res) {
  if (typeof j.name !== 'string' || typeof j.key !== 'string' || typeof j.sig !== 'string' || typeof j.t !== 'number')
    return send(res, 400, { error: 'bad request' });
  if (!verify(j.key, handleSigned(action, j), j.sig)) return send(res, 403, { error: 'bad signature' });
  if (Math.abs(j.t - Date.now() / 1000) > 600) return send(res, 400, { error: 'clock' });
  const cur = handles.get(j.name);
  if (action === 'claim') {
    if (cur && cur.key !== j.key) return send(res, 409, { error: 'taken' });
    handles.set(j.name, { key: j.key, invite: j.invite, bio: j.bio, listed: cur ? cur.listed : false, display: cur ? cur.display : '' });
    return send(res, 200, { ok: true });
  }
  if (!cur || cur.key !== j.key) return send(res, 403, { error: 'not yours' });
  if (action === 'release') handles.delete(j.name);
  if (action === 'listing') { cur.listed = !!j.listed; cur.display = j.display; }
  return send(res, 200, { ok: true });
}

function knockText(it) {
  return ['velmo-knock/v1', it.n, it.i !== undefined ? it.i : it.k, it.e, String(it.t)].join('\n');
}

function knockRegister(j, res) {
  const out = { done: [], dup: [], refused: [], unknown: [] };
  for (const it of j.items || []) {
    if (!verify(it.p, knockText(it), it.g)) { out.refused.push(it.n); continue; }
    const cur = knocks.get(it.n);
    if (cur && cur.p !== it.p) { out.refused.push(it.n); continue; }
    if (cur && it.t <= cur.t) { out.dup.push(it.n); continue; }
    if (it.e === '') {
      if (!cur) { out.unknown.push(it.n); continue; }
      knocks.delete(it.n);
      out.done.push(it.n);
      continue;
    }
    if (it.e.includes('refuse')) { out.refused.push(it.n); continue; }
    knocks.set(it.n, { p: it.p, t: it.t, e: it.e });
    out.done.push(it.n);
  }
  send(res, 200, out);
}

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://x');
  let chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks).toString('utf8');
    let j = {};
    if (req.method === 'POST') {
      try { j = JSON.parse(body); } catch (e) { return send(res, 400, { error: 'not json' }); }
    }
    const p = url.pathname;
    if (p === '/.well-known/velmo.json') {
      const h = handles.get(url.searchParams.get('name') || '');
      if (!h) return send(res, 404, { error: 'no such handle' });
      return send(res, 200, { names: { [url.searchParams.get('name')]: h.key }, invite: h.invite });
    }
    if (p === '/handle/claim') return registry('claim', j, res);
    if (p === '/handle/release') return registry('release', j, res);
    if (p === '/handle/listing') return registry('listing', j, res);
    if (p === '/handle/search') {
      const q = String(j.q || '').toLowerCase();
      const results = [];
      for (const [name, h] of handles) {
        if (h.listed && (name.includes(q) || h.display.toLowerCase().includes(q)))
          results.push({ handle: name, name: h.display, bio: h.bio, verified: false, fp: h.key.slice(0, 9) });
      }
      return send(res, 200, { results });
    }
    if (p === '/gif/v1/search') {
      if (j.limit !== 24) return send(res, 400, { error: 'bad limit' });
      return send(res, 200, { results: [{ id: 'cat1', q: j.q, lang: j.lang }] });
    }
    if (p === '/gif/v1/trending') return send(res, 200, { results: [{ id: 'hot', lang: url.searchParams.get('lang') }] });
    if (p.startsWith('/gif/v1/m/')) {
      const n = p.includes('big') ? 3 * 1024 * 1024 : 70000;
      const b = Buffer.alloc(n);
      for (let i = 0; i < n; i++) b[i] = (i * 31 + 7) & 0xff;
      return send(res, 200, b, 'image/gif');
    }
    if (p === '/knock/register') return knockRegister(j, res);
    if (p === '/knock/check') return send(res, 200, 'yes', 'text/plain');
    if (p.startsWith('/status/')) return send(res, Number(p.slice(8)), { error: 'as asked' });
    if (p === '/chunked') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.write('{"parts":');
      setTimeout(() => { res.write('[1,2,'); setTimeout(() => res.end('3]}'), 50); }, 50);
      return;
    }
    if (p === '/huge') return send(res, 200, '"' + 'x'.repeat(3 * 1024 * 1024) + '"');
    if (p === '/latin1') return send(res, 200, Buffer.from([0x7b, 0x22, 0x61, 0x22, 0x3a, 0x22, 0xe9, 0x00, 0x22, 0x7d]));
    if (p === '/moved') { res.writeHead(302, { Location: '/.well-known/velmo.json?name=' + (url.searchParams.get('name') || '') }); return res.end(); }
    if (p === '/slow') return setTimeout(() => send(res, 200, { late: true }), 120000);
    if (p === '/invoice' && req.method === 'POST') return send(res, 200, { address: 'bc1q', expiresIn: 900, id: 'inv1', tier: j.tier, btc: '0.001', uri: 'bitcoin:bc1q' });
    send(res, 404, { error: 'no such page' });
  });
});
server.listen(0, '127.0.0.1', () => process.stdout.write(`PORT ${server.address().port}\n`));
// With VELMO_NET_OWNER set to a process id it ends once that process is gone
// (the e2e label's shared network), else when its standard input closes.
const owner = Number(process.env.VELMO_NET_OWNER || 0);
if (owner > 0) {
  setInterval(() => {
    try {
      process.kill(owner, 0);
    } catch (e) {
      process.exit(0);
    }
  }, 1000);
} else {
  process.stdin.on('end', () => process.exit(0));
  process.stdin.resume();
}
