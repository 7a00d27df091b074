// The browser build as the daemon serves it over a real socket: each file's type, the copy
// the request accepts, caching, the policy on every answer and the page running under it,
// and requests that try to leave the site's folder.
'use strict';
const t = require('./support');
const fs = require('fs');
const net = require('net');
const path = require('path');

// One raw request, so that the target reaches the server exactly as written.
function raw(port, target) {
  return new Promise((resolve, reject) => {
    const s = net.connect(port, '127.0.0.1', () => s.end(`GET ${target} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n`));
    let text = '';
    s.on('data', (d) => { text += d; });
    s.on('end', () => resolve(text));
    s.on('error', reject);
  });
}

t.run(async () => {
  const daemon = await t.startDaemon();
  const site = t.option('site');
  const files = fs.readdirSync(site).filter((f) => !/\.(br|gz)$/.test(f));
  const page = fs.readFileSync(path.join(site, 'index.html'), 'utf8');
  for (const ref of ['data-program', 'data-wasm', 'src=', 'href="style']) t.check(page.includes(ref), 'the page names ' + ref);
  t.check(!/<script>|<script [^>]*>[^<]/.test(page) && !/ on[a-z]+=/.test(page), 'the page has no inline script');

  const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.css': 'text/css',
    '.ttf': 'font/ttf', '.png': 'image/png', '.webmanifest': 'application/manifest+json' };
  let bytes = 0;
  for (const f of files) {
    const r = await fetch(daemon.origin + '/' + f, { headers: { 'Accept-Encoding': 'br, gzip' } });
    const body = Buffer.from(await r.arrayBuffer());
    const type = types[path.extname(f)];
    t.check(r.status === 200, f + ' answered ' + r.status);
    t.check(type && r.headers.get('content-type').startsWith(type), f + ' is ' + r.headers.get('content-type'));
    t.check(r.headers.get('content-security-policy').includes("script-src 'self' 'wasm-unsafe-eval'"), f + ' carries the policy');
    const hashed = /\.[0-9a-f]{12}\./.test(f);
    t.check(r.headers.get('cache-control') === (hashed ? 'public, max-age=31536000, immutable' : 'no-cache'),
      f + ' caches as ' + r.headers.get('cache-control'));
    const compressed = fs.existsSync(path.join(site, f + '.br'));
    t.check(!compressed || r.headers.get('content-encoding') === 'br', f + ' came as ' + r.headers.get('content-encoding'));
    // fetch decodes: the bytes are the file's own.
    t.check(body.equals(fs.readFileSync(path.join(site, f))), f + ' arrives whole');
    bytes += Number(fs.statSync(path.join(site, compressed ? f + '.br' : f)).size);
  }
  const page304 = await fetch(daemon.origin + '/', { headers: { 'If-None-Match': (await fetch(daemon.origin + '/')).headers.get('etag') } });
  t.check(page304.status === 304, 'the page revalidates: ' + page304.status);

  fs.writeFileSync(path.join(path.dirname(site), 'outside.txt'), 'secret');
  try {
    for (const target of ['/../outside.txt', '/%2e%2e/outside.txt', '/..%2Foutside.txt', '/%2E%2E%2Foutside.txt',
      '//outside.txt', '/index.html/../../outside.txt', '/./../outside.txt', '/..\\outside.txt']) {
      const answer = await raw(daemon.port, target);
      t.check(!answer.includes('secret') && /^HTTP\/1\.1 (400|404)/.test(answer), target + ' answered ' + answer.split('\r\n')[0]);
    }
  } finally {
    fs.rmSync(path.join(path.dirname(site), 'outside.txt'), { force: true });
  }

  // The page runs under its policy: the game boots and nothing is refused.
  const browser = await t.launch();
  const phone = await t.openPhone(browser, daemon.url);
  const violations = [];
  await phone.exposeFunction('policyViolation', (v) => violations.push(v));
  await phone.evaluate(() => document.addEventListener('securitypolicyviolation', (e) => window.policyViolation(e.violatedDirective + ' ' + e.blockedURI)));
  await t.waitFor(phone, 'the boot screen', (s) => s.scene === 0 && s.frames > 10);
  t.check(violations.length === 0 && phone.errors.length === 0, 'the policy refused: ' + violations.concat(phone.errors).join('; '));
  console.log(JSON.stringify({ files: files.length, first_visit_bytes: bytes }));
});
