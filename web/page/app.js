// The page around the game: fetches the faces, makes sure one tab of this browser profile
// plays at a time, starts the program, and serves its requests (web/page/page_library.js):
// the text field over the game's text input, the clipboard and the share sheet with a
// fallback where the page is no secure context, and other pages.
'use strict';
(function () {
  var body = document.body;
  var canvas = document.getElementById('game');
  var field = document.getElementById('field');
  var channel = 'BroadcastChannel' in window ? new BroadcastChannel('duelrun') : null;
  var started = false;
  var stopped = false;
  var ready = false;  // the program's runtime is up: its functions may be called
  var page = { fonts: [null, null] };
  window.duelrunPage = page;

  function show(id, on) { document.getElementById(id).classList.toggle('hidden', !on); }

  // ---- one tab at a time: a new tab asks who is there; the one playing answers.
  function askOthers(then) {
    if (!channel) return then(false);
    var answered = false;
    var listen = function (e) { if (e.data === 'here') answered = true; };
    channel.addEventListener('message', listen);
    channel.postMessage('who');
    setTimeout(function () { channel.removeEventListener('message', listen); then(answered); }, 300);
  }
  if (channel) {
    channel.addEventListener('message', function (e) {
      if (e.data === 'who' && started && !stopped) channel.postMessage('here');
      if (e.data === 'take' && ready && !stopped) {
        stopped = true;
        Module._web_stop();
        document.getElementById('other-tab-text').textContent = 'duelrun is playing in another tab now.';
        show('other-tab', true);
      }
    });
  }
  document.getElementById('play-here').addEventListener('click', function () {
    if (stopped) { location.reload(); return; }
    show('other-tab', false);
    channel.postMessage('take');
    start();
  });

  // ---- the program's requests
  var fieldShown = false;
  page.textField = function (shown, x, y, w, h, text, focused, limit) {
    if (!shown) {
      if (fieldShown) { field.style.display = 'none'; field.blur(); fieldShown = false; }
      return;
    }
    var box = canvas.getBoundingClientRect();
    var stage = document.getElementById('stage').getBoundingClientRect();
    field.style.left = (box.left - stage.left + x) + 'px';
    field.style.top = (box.top - stage.top + y) + 'px';
    field.style.width = w + 'px';
    field.style.height = h + 'px';
    field.style.fontSize = Math.max(12, h * 0.45) + 'px';
    if (limit > 0) field.maxLength = limit; else field.removeAttribute('maxLength');
    if (document.activeElement !== field && field.value !== text) field.value = text;
    if (!fieldShown) { field.style.display = 'block'; fieldShown = true; }
  };
  field.addEventListener('focus', function () { Module._web_field_focus(1); });
  field.addEventListener('input', function () { Module.ccall('web_field_input', null, ['string'], [field.value]); });
  field.addEventListener('keydown', function (e) {
    e.stopPropagation();
    if (e.key === 'Enter') {
      e.preventDefault();
      Module.ccall('web_field_submit', null, ['string'], [field.value]);
      field.blur();
    }
  });
  field.addEventListener('keyup', function (e) { e.stopPropagation(); });

  // Without a secure context (plain http on a LAN) there is no clipboard or share sheet:
  // the text stands selected in a field for the player to copy.
  function offerText(title, text) {
    document.getElementById('copy-title').textContent = title;
    var box = document.getElementById('copy-text');
    box.value = text;
    show('copy-box', true);
    box.focus();
    box.select();
  }
  document.getElementById('copy-close').addEventListener('click', function () { show('copy-box', false); });
  page.copy = function (text) {
    if (!text) return;
    if (window.isSecureContext && navigator.clipboard) {
      navigator.clipboard.writeText(text).catch(function () { offerText('Copy this:', text); });
    } else {
      offerText('Copy this:', text);
    }
  };
  page.share = function (title, text) {
    if (window.isSecureContext && navigator.share) {
      navigator.share({ title: title, text: text }).catch(function () {});
    } else {
      offerText(title || 'Share this:', text);
    }
  };
  page.open = function (url) {
    // The store page of this game is the page of the daemon that serves it.
    window.open(/^https?:/.test(url) ? url : location.origin + '/', '_blank', 'noopener');
  };

  // ---- starting the program
  function start() {
    if (started) return;
    started = true;
    var wasm = body.dataset.wasm;
    window.Module = {
      canvas: canvas,
      locateFile: function (path) { return /\.wasm$/.test(path) ? wasm : path; },
      print: function (t) { console.log(t); },
      printErr: function (t) { console.warn(t); },
      onRuntimeInitialized: function () { ready = true; },
    };
    var script = document.createElement('script');
    script.src = body.dataset.program;
    document.body.appendChild(script);
    canvas.focus();
  }

  var fontNames = (body.dataset.fonts || '').split(' ');
  var fonts = Promise.all(fontNames.map(function (name, i) {
    return fetch(name).then(function (r) { return r.arrayBuffer(); })
      .then(function (b) { page.fonts[i] = new Uint8Array(b); });
  }));
  fonts.then(function () {
    askOthers(function (otherTab) {
      if (!otherTab) return start();
      document.getElementById('other-tab-text').textContent = 'duelrun is open in another tab.';
      show('other-tab', true);
    });
  });

  // The state of the game, for the page's tests and tools.
  window.duelrun = {
    state: function () { return ready ? JSON.parse(Module.UTF8ToString(Module._web_state())) : null; },
  };
})();
