// A new phone in the browser: the boot screen, touch to start, a name typed into the page's
// own text field, the tutorial tapped through, the hub; one picture of the hub at 390 x 844
// with a device pixel ratio of 3.
'use strict';
const t = require('./support');
const path = require('path');

t.run(async () => {
  const daemon = await t.startDaemon();
  const browser = await t.launch();
  const page = await t.openPhone(browser, daemon.url, { ratio: 3 });
  const boot = await t.waitFor(page, 'the boot screen', (s) => s.scene === 0 && s.frames > 2 && t.widget(s, 'TTS'));
  t.check(boot.layout.width === 1170 && boot.layout.height === 2080,
    'a 390 x 844 screen at ratio 3 fits the 9:16 canvas at 1170 x 2080 device pixels, not ' + JSON.stringify(boot.layout));
  const canvas = await page.evaluate(() => { const c = document.getElementById('game'); return [c.width, c.height]; });
  t.check(canvas[0] === 1170 && canvas[1] === 2532, 'the canvas is drawn at device pixels: ' + canvas);
  const { named, hub } = await t.firstRun(page, 'Web Phone');
  t.check(named.device_id === hub.device_id, 'one phone throughout');
  t.check(await page.$eval('#field', (f) => getComputedStyle(f).display) === 'none', 'the text field hides with its input');
  const s = hub;
  t.check(s.coins >= 0, 'the hub knows the coins');
  const shot = path.join(t.option('out'), 'hub.png');
  await page.screenshot({ path: shot });
  t.check(page.errors.length === 0, 'the page reported errors: ' + page.errors.join('; '));
  console.log(JSON.stringify({ scene: s.scene, player: s.player_name, coins: s.coins, screenshot: shot }));
});
