/*
 * Loads a folder of site files into memory and answers requests from that map. The constructor
 * does all the disk reading, pairing each file with its compressed copies and an ETag; answer()
 * then changes nothing and sees no later edits to the folder. A request passes from method and
 * path to the lookup, then to the caching headers, and last to the choice of body. Whatever falls
 * out on the way to the lookup returns nullopt.
 */
#include "server/daemon/web_site.h"

#include <fstream>
#include <functional>
#include <iterator>

namespace duelrun::server {

namespace {

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool endsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// "name.0123456789ab.ext": twelve hexadecimal digits between two dots.
bool contentHashed(std::string_view name) {
  const auto last = name.rfind('.');
  // In "duelrun.0123456789ab.wasm" the last dot is at 20, the digits at 8 to 19 and the other dot
  // at 7. With a last dot before 13 there is no room for both, and last - 13 would wrap round.
  if (last == std::string_view::npos || last < 13) return false;
  const std::string_view hash = name.substr(last - 12, 12);
  if (name[last - 13] != '.') return false;
  for (char c : hash)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Whether `coding` is accepted by an Accept-Encoding value: named (or "*") without q=0.
bool accepts(std::string_view header, std::string_view coding) {
  size_t at = 0;
  // The last item sets at to size + 1, which ends the loop; an empty header gives one empty token
  // and false.
  while (at <= header.size()) {
    size_t end = header.find(',', at);
    if (end == std::string_view::npos) end = header.size();
    std::string_view item = header.substr(at, end - at);
    at = end + 1;
    const size_t semi = item.find(';');
    std::string_view token = item.substr(0, semi);
    while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
    while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
    if (token != coding && token != "*") continue;
    if (semi != std::string_view::npos) {
      std::string_view q = item.substr(semi + 1);
      while (!q.empty() && q.front() == ' ') q.remove_prefix(1);
      if (q.rfind("q=", 0) == 0) {
        q.remove_prefix(2);
        // Just zeros and dots mean a refusal: "0" and "0.000" do, "0.5" does not. Other weights
        // are not compared, so the caller's order of tests sets the preference.
        const bool zero = !q.empty() && q.find_first_not_of("0.") == std::string_view::npos;
        if (zero) return false;
      }
    }
    return true;
  }
  return false;
}

const char* kNoBuildPage =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>duelrun</title></head><body>"
    "<h1>duelrun</h1><p>This server has no browser build to serve.</p>"
    "<p>Build it with <code>bash scripts/build-web.sh</code>, then start the server with "
    "<code>--web build-web/site</code> (or install it with <code>cmake --install</code>), or run "
    "<code>bash scripts/play.sh --web</code>.</p></body></html>\n";

// With nosniff, browsers hold to the declared type, so a new kind of script or style file needs
// its entry in web_content_type().
void addCommonHeaders(HttpReply& reply) {
  reply.headers.emplace_back("Content-Security-Policy", kWebSitePolicy);
  reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
  reply.headers.emplace_back("Referrer-Policy", "no-referrer");
}

}  // namespace

std::string_view web_content_type(std::string_view name) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},   {".js", "text/javascript; charset=utf-8"},
      {".wasm", "application/wasm"},            {".css", "text/css; charset=utf-8"},
      {".ttf", "font/ttf"},                     {".png", "image/png"},
      {".svg", "image/svg+xml"},                {".webmanifest", "application/manifest+json"},
      {".json", "application/json"},            {".txt", "text/plain; charset=utf-8"},
  };
  for (const auto& [ending, type] : kTypes)
    if (endsWith(name, ending)) return type;
  return "application/octet-stream";
}

WebSite::WebSite(const std::filesystem::path& folder) : folder_(folder) {
  std::error_code ec;
  // A missing folder leaves files_ empty, so built() is false and answer() falls back to
  // kNoBuildPage.
  if (!std::filesystem::is_directory(folder, ec)) return;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    const std::string name = entry.path().filename().string();
    // Compressed copies get no entry under their own names; beside() attaches them to the file
    // they belong to.
    if (endsWith(name, ".br") || endsWith(name, ".gz")) continue;
    File f;
    f.body = readAll(entry.path());
    const auto beside = [&](const char* ending) {
      const std::filesystem::path p = entry.path().string() + ending;
      // An empty string stands for no copy, which is what answer() tests.
      return std::filesystem::is_regular_file(p, ec) ? readAll(p) : std::string();
    };
    f.brotli = beside(".br");
    f.gzip = beside(".gz");
    char tag[32];
    // The quotes are part of the tag. 32 characters hold a 16-digit hash and up to 12 digits of
    // size; a body of 255 bytes ends in "-ff".
    std::snprintf(tag, sizeof tag, "\"%zx-%zx\"", std::hash<std::string>{}(f.body), f.body.size());
    f.etag = tag;
    files_.emplace(name, std::move(f));
  }
}

std::optional<HttpReply> WebSite::answer(const HttpRequestView& request) const {
  if (request.method != "GET" && request.method != "HEAD") return std::nullopt;
  // "/duelrun.js?v=2" looks up "duelrun.js"; without a query or fragment the whole target stays.
  std::string_view path = request.target.substr(0, request.target.find_first_of("?#"));
  if (path.empty() || path.front() != '/') return std::nullopt;
  path.remove_prefix(1);
  if (path.empty()) path = "index.html";
  if (!built() && path == "index.html") {
    HttpReply reply;
    reply.content_type = "text/html; charset=utf-8";
    reply.body = kNoBuildPage;
    // Keeps this page out of browser caches, so it cannot linger once a build is served.
    reply.headers.emplace_back("Cache-Control", "no-store");
    addCommonHeaders(reply);
    return reply;
  }
  const auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  const File& f = it->second;
  HttpReply reply;
  reply.content_type = std::string(web_content_type(it->first));
  addCommonHeaders(reply);
  if (contentHashed(it->first)) {
    // Changed content is expected under a new name, so a browser may keep this one for 365 days
    // without asking.
    reply.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
  } else {
    reply.headers.emplace_back("Cache-Control", "no-cache");
    reply.headers.emplace_back("ETag", f.etag);
    // A substring search copes with a list of tags and with the weak W/ prefix; the quotes keep a
    // tag from matching inside a longer one. A hit returns before any body is set.
    if (!request.if_none_match.empty() && request.if_none_match.find(f.etag) != std::string_view::npos) {
      reply.status = 304;
      return reply;
    }
  }
  // Sent even when the plain body is chosen: a shared cache must learn that the answer depends on
  // the request, or it could hand a brotli body to a client that cannot read it.
  if (!f.brotli.empty() || !f.gzip.empty()) reply.headers.emplace_back("Vary", "Accept-Encoding");
  if (!f.brotli.empty() && accepts(request.accept_encoding, "br")) {
    reply.headers.emplace_back("Content-Encoding", "br");
    reply.body = f.brotli;
  } else if (!f.gzip.empty() && accepts(request.accept_encoding, "gzip")) {
    reply.headers.emplace_back("Content-Encoding", "gzip");
    reply.body = f.gzip;
  } else {
    reply.body = f.body;
  }
  return reply;
}

}  // namespace duelrun::server
