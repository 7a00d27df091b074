// What the program asks of its page (web/main.cpp): storage, the faces, the text field,
// the clipboard, the share sheet and other pages. The page script (app.js) does the rest.
mergeInto(LibraryManager.library, {
  $pageString: function (text) {
    var size = lengthBytesUTF8(text) + 1;
    var out = _malloc(size);
    stringToUTF8(text, out, size);
    return out;
  },
  page_read_item__deps: ['$pageString'],
  page_read_item: function (key) {
    var value = null;
    try { value = window.localStorage.getItem('duelrun:' + UTF8ToString(key)); } catch (e) {}
    return value === null ? 0 : pageString(value);
  },
  page_write_item: function (key, value) {
    try { window.localStorage.setItem('duelrun:' + UTF8ToString(key), UTF8ToString(value)); } catch (e) {}
  },
  page_font: function (bold, size) {
    var bytes = window.duelrunPage.fonts[bold ? 1 : 0];
    if (!bytes) { HEAP32[size >> 2] = 0; return 0; }
    var out = _malloc(bytes.length);
    HEAPU8.set(bytes, out);
    HEAP32[size >> 2] = bytes.length;
    return out;
  },
  page_text_field: function (shown, x, y, w, h, text, focused, limit) {
    window.duelrunPage.textField(!!shown, x, y, w, h, UTF8ToString(text), !!focused, limit);
  },
  page_copy: function (text) { window.duelrunPage.copy(UTF8ToString(text)); },
  page_share: function (title, text) { window.duelrunPage.share(UTF8ToString(title), UTF8ToString(text)); },
  page_open: function (url) { window.duelrunPage.open(UTF8ToString(url)); },
});
