// The browser's storage is the phone: a reload is the same phone with its account and
// settings, another browser profile is another player, and a second tab of the same profile
// is told that the game is open elsewhere and may take it over.
'use strict';
const t = require('./support');
const fs = require('fs');
const path = require('path');

async function overlay(page) {
  return page.evaluate(() => {
    const o = document.getElementById('other-tab');
    return o.classList.contains('hidden') ? '' : document.getElementById('other-tab-text').textContent;
  });
}

t.run(async () => {
  const daemon = await t.startDaemon();
  const profile = fs.mkdtempSync(path.join(t.temporary, 'profile-a-'));
  const browser = await t.launch(profile);
  const page = await t.openPhone(browser, daemon.url);
  const { named: first } = await t.firstRun(page, 'Reloader');
  await new Promise((r) => setTimeout(r, 1200));  // the files are stored twice a second
  const prefs = await page.evaluate(() => localStorage.getItem('duelrun:preferences.json'));
  t.check(prefs && prefs.length > 2, 'the preferences are in the page storage: ' + prefs);

  await page.reload();
  await t.waitFor(page, 'the boot screen again', (s) => s.scene === 0);
  const again = await t.state(page);
  t.check(again.device_id === first.device_id, `a reload is the same phone: ${first.device_id}, ${again.device_id}`);
  await t.tap(page, 'TTS');
  const back = await t.waitFor(page, 'the hub with the same name', (s) => s.scene === 1 && s.player_name === 'Reloader', 30);
  t.check(!back.tags.NameEditor, 'the reloaded phone is not asked its name again');
  await new Promise((r) => setTimeout(r, 1000));
  t.check(!t.widget(await t.state(page), 'Next'), 'the reloaded phone remembers its finished tutorial');

  // A second tab of this profile is told, and can take the game over.
  const second = await browser.newPage();
  await second.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true });
  await second.goto(daemon.url);
  await second.waitForFunction(() => !document.getElementById('other-tab').classList.contains('hidden'), { timeout: 10000 });
  t.check(/another tab/.test(await overlay(second)), 'the second tab says the game is open in another tab');
  t.check(await second.evaluate(() => window.duelrun.state()) === null, 'the second tab has not started a phone');
  await second.tap('#play-here');
  await t.waitFor(second, 'the game in the second tab', (s) => s.scene === 0);
  await page.waitForFunction(() => !document.getElementById('other-tab').classList.contains('hidden'), { timeout: 10000 });
  t.check(/another tab/.test(await overlay(page)), 'the first tab says the game went to the other tab');
  const stopped = await t.state(page);
  t.check(stopped.stopped, 'the first tab stopped its phone');
  const taken = await t.state(second);
  t.check(taken.device_id === first.device_id, 'the second tab is the same phone');

  // Another profile is another player.
  const other = await t.launch();
  const stranger = await t.openPhone(other, daemon.url);
  const s = await t.waitFor(stranger, 'another phone', (st) => st.scene === 0);
  t.check(s.device_id !== first.device_id, 'another profile is another phone');
  t.check(page.errors.concat(second.errors || [], stranger.errors).length === 0, 'the pages reported errors');
  console.log(JSON.stringify({ device: first.device_id, other: s.device_id }));
});
