// An endless run played with a finger: real touch events swipe the runner to another lane,
// make it jump and slide, and a double tap boosts it; the page neither zooms nor scrolls.
// Left alone the runner hits what comes, the run ends, and its reward is paid through the
// back-end, as its coins over the HTTP API show.
'use strict';
const t = require('./support');

async function pause(ms) { return new Promise((r) => setTimeout(r, ms)); }

t.run(async () => {
  const daemon = await t.startDaemon();
  const browser = await t.launch();
  const page = await t.openPhone(browser, daemon.url);
  const { hub } = await t.firstRun(page, 'Swiper');
  const coinsBefore = hub.coins;
  await t.tap(page, 'Endless');
  let s = await t.waitFor(page, 'the run', (st) => st.scene === 2 && st.player, 30);
  const seen = { lanes: new Set(), jump: false, slide: false, boost: false };
  const watch = async (ms) => {
    const until = Date.now() + ms;
    while (Date.now() < until) {
      const st = await t.state(page);
      if (st.player) seen.lanes.add(Math.round(st.player.x));
      const f = (st.figures || [])[0];
      if (f && !f.on_ground && st.player && st.player.y > 0.5) seen.jump = true;
      if (f && f.slide) seen.slide = true;
      if ((f && f.boosting) || (st.player && st.player.boosting)) seen.boost = true;
      if (st.player) seen.stamina = st.player.stamina;
      await pause(30);
    }
  };
  // The gestures come early, before the first obstacles: the runner must be free to move.
  const startLane = Math.round((await t.state(page)).player.x);
  // A double tap: two taps well inside the double-tap time.
  const mid = await t.pagePoint(page, await t.state(page), 540, 700);
  await page.touchscreen.tap(mid.x, mid.y);
  await pause(40);
  await page.touchscreen.tap(mid.x, mid.y);
  await watch(300);
  await t.swipe(page, 'left');
  await watch(300);
  await t.swipe(page, 'down');
  await watch(500);
  await t.swipe(page, 'up');
  await watch(700);
  console.log(JSON.stringify({ seen: { lanes: [...seen.lanes], jump: seen.jump, slide: seen.slide, boost: seen.boost, stamina: seen.stamina } }));
  t.check(seen.lanes.size >= 2 && [...seen.lanes].some((x) => x !== startLane), 'the runner changed lanes: ' + [...seen.lanes]);
  t.check(seen.jump, 'the runner jumped');
  t.check(seen.slide, 'the runner slid');
  t.check(seen.boost, 'the double tap boosted (stamina ' + seen.stamina + ')');
  const view = await page.evaluate(() => ({ scrollX: window.scrollX, scrollY: window.scrollY,
    scale: window.visualViewport ? window.visualViewport.scale : 1 }));
  t.check(view.scrollX === 0 && view.scrollY === 0 && view.scale === 1, 'the page moved: ' + JSON.stringify(view));

  // Left alone, the run ends and shows its reward.
  s = await t.waitFor(page, 'the reward', (st) => t.widget(st, 'OK') && t.widget(st, 'OK').interactable, 120);
  const coinsShown = s.coins;
  await t.tap(page, 'OK');
  await t.tap(page, 'MainMenu', 30);
  s = await t.waitFor(page, 'the hub again', (st) => st.scene === 1 && st.coins > coinsBefore, 30);
  const login = await t.backend(daemon.origin, 'login_with_device_id', { device_id: s.device_id, create_account: false });
  t.check(login.result, 'the phone logs in over HTTP: ' + JSON.stringify(login));
  const inventory = await t.backend(daemon.origin, 'get_inventory', {}, login.result.session_ticket);
  const coins = inventory.result && (inventory.result.CO !== undefined ? inventory.result.CO : inventory.result.virtual_currency && inventory.result.virtual_currency.CO);
  t.check(coins > coinsBefore, `the run paid coins: ${coinsBefore} before, ${coins} after (${JSON.stringify(inventory)})`);
  t.check(s.coins === coins, `the hub shows the balance the back-end keeps: ${s.coins} and ${coins}`);
  t.check(page.errors.length === 0, 'the page reported errors: ' + page.errors.join('; '));
  console.log(JSON.stringify({ lanes: [...seen.lanes], coinsBefore, coinsShown, coins }));
});
