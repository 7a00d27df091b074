// The browser build's site served beside the back-end: the files of one folder, read once when
// the server starts, answered to GET and HEAD by their exact names.
//
// Invariants:
// - Only a name that is a regular file directly in the folder is ever answered; a target is
//   looked up as a whole name, so "..", escapes and sub-folders can name nothing else.
// - Files named with a content hash ("duelrun.0123456789ab.wasm") are cached by browsers for
//   good; the others (the page, the manifest) are revalidated through their ETag.
// - A file with a ".br" or ".gz" copy beside it is sent compressed when the request accepts
//   that encoding (brotli first).
// - Every answer carries a Content-Security-Policy that lets the page's own scripts and
//   WebAssembly run and connect to its origin and WebSockets, and nothing else.
// - Without a site, "/" answers a short page saying how to build it.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "server/daemon/backend_routes.h"

namespace duelrun::server {

// The policy every answer of the site carries.
inline constexpr const char* kWebSitePolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; connect-src 'self' ws: wss:; img-src 'self' data:; "
    "style-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

// The content type a file name's ending says (application/octet-stream for others).
std::string_view web_content_type(std::string_view name);

class WebSite {
 public:
  // Reads the folder's files; a folder that does not exist (or is empty) is a site with no build.
  explicit WebSite(const std::filesystem::path& folder);

  // The answer to `request` when it names the site's page or one of its files; nullopt leaves
  // it to the other routes.
  std::optional<HttpReply> answer(const HttpRequestView& request) const;
  bool built() const { return files_.count("index.html") != 0; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  struct File {
    std::string body, brotli, gzip;
    std::string etag;
  };
  std::filesystem::path folder_;
  std::map<std::string, File, std::less<>> files_;
};

}  // namespace duelrun::server
