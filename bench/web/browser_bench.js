// The browser build in headless chromium against a daemon of its own: the bytes a first visit
// transfers (every file, as sent: brotli where accepted), the time from navigation to the first
// drawn frame, and the frame time of an endless run (the game's frame and its drawing, as the
// program measures it) at 390 x 844. Prints one JSON line of figures.
//   node bench/web/browser_bench.js --driver build/web-driver --server build/server/daemon/duelrun-server
//        --site build/web/site
'use strict';
const path = require('path');
const t = require(path.join(__dirname, '..', '..', 'tests', 'web', 'browser', 'support.js'));

t.run(async () => {
  const daemon = await t.startDaemon();
  const browser = await t.launch();
  const page = await browser.newPage();
  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 1, isMobile: true, hasTouch: true });
  const cdp = await page.createCDPSession();
  await cdp.send('Network.enable');
  let bytes = 0;
  const files = {};
  cdp.on('Network.loadingFinished', (e) => { bytes += e.encodedDataLength; });
  cdp.on('Network.responseReceived', (e) => { files[e.requestId] = e.response.url; });
  const start = Date.now();
  await page.goto(daemon.url);
  await page.waitForFunction(() => window.duelrun && window.duelrun.state() && window.duelrun.state().frames >= 1,
    { polling: 'raf', timeout: 60000 });
  const firstFrameMs = Date.now() - start;
  await new Promise((r) => setTimeout(r, 500));
  const firstVisitBytes = bytes;
  const requests = Object.keys(files).length;

  const { hub } = await t.firstRun(page, 'Bench');
  t.check(hub.scene === 1, 'the hub');
  await t.tap(page, 'Endless');
  await t.waitFor(page, 'the run', (s) => s.scene === 2 && s.player, 30);
  const before = await t.state(page);
  await new Promise((r) => setTimeout(r, 3000));
  const after = await t.state(page);
  const fps = (after.frames - before.frames) / (after.clock - before.clock);
  console.log(JSON.stringify({
    first_visit_bytes: firstVisitBytes, first_visit_requests: requests, first_frame_ms: firstFrameMs,
    endless_frame_work_ms: Number(after.frame_work_ms.toFixed(3)), endless_frames_per_second: Number(fps.toFixed(1)),
  }));
});
