// What every browser test shares: its own daemon on free loopback ports serving the browser
// build, Debian's chromium headless through puppeteer-core, phones opened at a phone's size,
// the game's state read through the page, and taps and swipes as real touch events.
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');

function option(name) {
  const i = process.argv.indexOf('--' + name);
  if (i < 0 || i + 1 >= process.argv.length) throw new Error('missing --' + name);
  return process.argv[i + 1];
}

const driver = path.resolve(option('driver'));
const puppeteer = require(path.join(driver, 'node_modules', 'puppeteer-core'));
const temporary = fs.mkdtempSync(path.join(os.tmpdir(), 'duelrun-browser-'));
const cleanups = [];

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.unref();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

// A duelrun-server of this test's own, serving the browser build.
async function startDaemon(extra = []) {
  const port = await freePort();
  const data = fs.mkdtempSync(path.join(temporary, 'daemon-'));
  const child = spawn(option('server'), ['--data', data, '--listen', '127.0.0.1', '--backend-port', String(port),
    '--room-port', '0', '--chat-port', '0', '--web', option('site'), '--log-level', 'warn', ...extra],
  { stdio: ['ignore', 'pipe', 'inherit'] });
  cleanups.push(() => child.kill('SIGKILL'));
  const ports = await new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (d) => {
      text += d;
      const line = text.split('\n')[0];
      if (text.includes('\n')) resolve(JSON.parse(line));
    });
    child.on('exit', (code) => reject(new Error('duelrun-server exited with ' + code)));
  });
  return { port, ports, url: `http://127.0.0.1:${port}/`, origin: `http://127.0.0.1:${port}` };
}

async function launch(profile) {
  const args = ['--enable-unsafe-swiftshader', '--disable-background-networking', '--disable-component-update',
    '--no-first-run', '--no-default-browser-check', '--mute-audio'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: process.env.DUELRUN_CHROMIUM || '/usr/bin/chromium', headless: true, args,
    userDataDir: profile || fs.mkdtempSync(path.join(temporary, 'profile-')),
  });
  cleanups.push(() => browser.close().catch(() => {}));
  return browser;
}

// A page of `browser` at a phone's size, the game booted in it.
async function openPhone(browser, url, { width = 390, height = 844, ratio = 1 } = {}) {
  const page = await browser.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  page.on('console', (m) => {
    if (/Failed to load resource/.test(m.text())) return;  // named with its address below
    if (m.type() === 'error' || /Refused|violates/.test(m.text())) page.errors.push(m.text());
  });
  // The back-end's refusals are the game's to handle (a new phone's first login is not found).
  page.on('response', (r) => { if (r.status() >= 400 && !/\/backend\//.test(r.url())) page.errors.push(r.status() + ' for ' + r.url()); });
  await page.setViewport({ width, height, deviceScaleFactor: ratio, isMobile: true, hasTouch: true });
  await page.goto(url);
  return page;
}

// Waits until the phone has drawn a few frames (its layout known).
async function booted(page) {
  return waitFor(page, 'the first frames', (s) => s.frames > 2, 30);
}

async function state(page) { return page.evaluate(() => window.duelrun && window.duelrun.state()); }

async function waitFor(page, what, test, seconds = 20) {
  const until = Date.now() + seconds * 1000;
  let last = null;
  for (;;) {
    last = await state(page);
    if (last && test(last)) return last;
    if (Date.now() > until) {
      throw new Error('timed out waiting for ' + what + '; the phone showed ' +
        JSON.stringify(last && { scene: last.scene, widgets: (last.widgets || []).map((w) => w.name + ':' + w.text) }));
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

function widget(s, name) { return (s.widgets || []).find((w) => w.name === name); }

// A point of the 1080 x 1920 reference canvas (y up) in the page's CSS pixels.
async function pagePoint(page, s, x, y) {
  const box = await page.evaluate(() => { const r = document.getElementById('game').getBoundingClientRect(); return { left: r.left, top: r.top }; });
  const l = s.layout;
  const scale = l.width / 1080;
  return { x: box.left + (l.left + x * scale) / l.ratio, y: box.top + (l.top + (1920 - y) * scale) / l.ratio };
}

// Taps the middle of the widget named `name` with a finger.
async function tap(page, name, seconds = 20) {
  const s = await waitFor(page, 'the widget ' + name, (st) => { const w = widget(st, name); return st.frames > 2 && w && w.interactable; }, seconds);
  const w = widget(s, name);
  const p = await pagePoint(page, s, w.rect[0] + w.rect[2] / 2, w.rect[1] + w.rect[3] / 2);
  await page.touchscreen.tap(p.x, p.y);
  // The press and the release take a frame each; the widget acts in the frame after.
  await waitFor(page, 'the tap on ' + name + ' taken', (st) => st.frames >= s.frames + 6, seconds);
  return s;
}

async function gone(page, name, seconds = 10) {
  return waitFor(page, name + ' gone', (st) => !widget(st, name) || !widget(st, name).interactable, seconds);
}

// A new phone's first steps as a player takes them: touch to start, the name typed into the
// page's text field, the privacy policy accepted, the tutorial tapped through to its end.
async function firstRun(page, name) {
  await tap(page, 'TTS');
  await waitFor(page, 'the name editor', (s) => s.tags.NameEditor, 30);
  await page.waitForSelector('#field', { visible: true });
  await page.tap('#field');
  await page.type('#field', name);
  await page.waitForFunction((n) => document.getElementById('field').value === n, {}, name);
  await tap(page, 'Confirm');
  const named = await waitFor(page, 'the name taken', (s) => s.player_name === name && !s.tags.NameEditor, 30);
  for (let i = 0; i < 60; ++i) {
    const s = await state(page);
    if (widget(s, 'Accept') && widget(s, 'Accept').interactable) {
      await tap(page, 'Accept');
      await gone(page, 'Accept');
    } else if (widget(s, 'Next') && widget(s, 'Next').interactable) {
      // The last page's tap may still be on its way: a button gone meanwhile is no failure.
      await tap(page, 'Next', 2).catch(() => {});
    } else if (s.scene === 1 && widget(s, 'Endless') && widget(s, 'Endless').interactable) {
      return { named, hub: s };
    } else {
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  throw new Error('the first run did not reach the hub');
}

// A finger's swipe across the screen's middle: left, right, up or down.
async function swipe(page, direction) {
  const s = await state(page);
  const d = { left: [-1, 0], right: [1, 0], up: [0, 1], down: [0, -1] }[direction];
  const from = await pagePoint(page, s, 540, 900);
  const to = await pagePoint(page, s, 540 + d[0] * 400, 900 + d[1] * 400);
  await page.touchscreen.touchStart(from.x, from.y);
  for (let i = 1; i <= 4; ++i) {
    await page.touchscreen.touchMove(from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4);
    await new Promise((r) => setTimeout(r, 16));
  }
  await page.touchscreen.touchEnd();
}

// A call of the back-end over its HTTP API, as a phone makes it.
async function backend(origin, call, body, ticket) {
  const headers = { 'Content-Type': 'application/json' };
  if (ticket) headers.Authorization = 'Bearer ' + ticket;
  const r = await fetch(origin + '/backend/v1/' + call, { method: 'POST', headers, body: JSON.stringify(body) });
  return r.json();
}

function check(condition, text) { if (!condition) throw new Error(text); }

// Runs `body`, then stops every daemon and browser; exits 1 with the error's message on failure.
function run(body) {
  const deadline = setTimeout(() => { console.error('the test took too long'); finish(1); }, 170 * 1000);
  async function finish(code) {
    clearTimeout(deadline);
    for (const c of cleanups.reverse()) { try { await c(); } catch (e) { /* gone already */ } }
    fs.rmSync(temporary, { recursive: true, force: true });
    process.exit(code);
  }
  body().then(() => finish(0), (e) => { console.error(e.stack || String(e)); finish(1); });
}

module.exports = { option, startDaemon, launch, openPhone, booted, firstRun, gone, state, waitFor, widget, tap, swipe, pagePoint, backend, check, run, temporary };
