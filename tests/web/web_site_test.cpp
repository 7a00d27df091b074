// The browser build as the daemon serves it: types, compressed copies, caching, the policy,
// the page without a build, and targets that try to leave the folder.
#include "server/daemon/web_site.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace duelrun::server {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder on disk, with the served site one level below the root so that a
// file can lie just outside it.
class WebSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time out of each other's files.
    root_ = fs::temp_directory_path() / ("duelrun-site-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An earlier run that ended before TearDown may have left a folder of the same name, and its
    // files would mix with these.
    fs::remove_all(root_);
    site_ = root_ / "site";
    fs::create_directories(site_ / "sub");
    // Each body is a different text, so a test can tell from the reply which file or compressed
    // copy was picked. The wasm has both copies, the page only gzip and the script none.
    write(site_ / "index.html", "<!doctype html>page");
    write(site_ / "index.html.gz", "GZ-PAGE");
    write(site_ / "duelrun.0123456789ab.wasm", "WASM");
    write(site_ / "duelrun.0123456789ab.wasm.br", "BR-WASM");
    write(site_ / "duelrun.0123456789ab.wasm.gz", "GZ-WASM");
    write(site_ / "app.abcdefabcdef.js", "JS");
    write(site_ / "style.abcdefabcdef.css", "CSS");
    write(site_ / "DejaVuSans.00112233aabb.ttf", "TTF");
    write(site_ / "icon-192.00112233aabb.png", "PNG");
    write(site_ / "manifest.webmanifest", "{}");
    // This file and the one outside really exist, so a lookup that reached them would find
    // something to return and the test would notice.
    write(site_ / "sub" / "inner.txt", "not served");
    write(root_ / "secret.txt", "outside");
  }
  void TearDown() override { fs::remove_all(root_); }
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // WebSite is made. Binary mode keeps the bytes as given.
  static void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

  static std::optional<HttpReply> get(const WebSite& site, std::string_view target, std::string_view encodings = "",
                                      std::string_view etag = "", std::string_view method = "GET") {
    return site.answer(HttpRequestView{method, target, {}, {}, encodings, etag});
  }
  // An absent header gives an empty string, so comparing with "" checks that it was not sent. The
  // name must match in case, and the first match wins.
  static std::string header(const HttpReply& r, std::string_view name) {
    for (const auto& [n, v] : r.headers)
      if (n == name) return v;
    return "";
  }

  fs::path root_, site_;
};

TEST_F(WebSiteTest, EachFileGoesOutWithItsTypeAndCaching) {
  const WebSite site(site_);
  ASSERT_TRUE(site.built());
  struct Case {
    std::string target, type, body;
    bool immutable;
  };
  const Case cases[] = {
      {"/", "text/html; charset=utf-8", "<!doctype html>page", false},
      {"/index.html?from=home", "text/html; charset=utf-8", "<!doctype html>page", false},
      {"/duelrun.0123456789ab.wasm", "application/wasm", "WASM", true},
      {"/app.abcdefabcdef.js", "text/javascript; charset=utf-8", "JS", true},
      {"/style.abcdefabcdef.css", "text/css; charset=utf-8", "CSS", true},
      {"/DejaVuSans.00112233aabb.ttf", "font/ttf", "TTF", true},
      {"/icon-192.00112233aabb.png", "image/png", "PNG", true},
      {"/manifest.webmanifest", "application/manifest+json", "{}", false},
  };
  // A missing reply ends the test at the ASSERT, before the optional is read. The ETag check
  // expects one exactly where the file is not immutable: names with a hash in them are cached for
  // a year, while the page and the manifest are asked for again.
  for (const Case& c : cases) {
    const auto r = get(site, c.target);
    ASSERT_TRUE(r) << c.target;
    EXPECT_EQ(r->status, 200) << c.target;
    EXPECT_EQ(r->content_type, c.type) << c.target;
    EXPECT_EQ(r->body, c.body) << c.target;
    EXPECT_EQ(header(*r, "Content-Security-Policy"), kWebSitePolicy) << c.target;
    EXPECT_EQ(header(*r, "Cache-Control"), c.immutable ? "public, max-age=31536000, immutable" : "no-cache") << c.target;
    EXPECT_EQ(header(*r, "ETag").empty(), c.immutable) << c.target;
  }
}

TEST_F(WebSiteTest, TheCopyTheBrowserAcceptsIsSent) {
  const WebSite site(site_);
  struct Case {
    std::string target, accept, body, encoding;
  };
  // A quality of 0 refuses an encoding: "br;q=0, gzip;q=0.5" leaves gzip, and refusing both leaves
  // the plain file. When both are accepted, or "*" is sent, brotli goes first.
  const Case cases[] = {
      {"/duelrun.0123456789ab.wasm", "gzip, deflate, br", "BR-WASM", "br"},
      {"/duelrun.0123456789ab.wasm", "gzip", "GZ-WASM", "gzip"},
      {"/duelrun.0123456789ab.wasm", "br;q=0, gzip;q=0.5", "GZ-WASM", "gzip"},
      {"/duelrun.0123456789ab.wasm", "br;q=0.0, gzip;q=0", "WASM", ""},
      {"/duelrun.0123456789ab.wasm", "*", "BR-WASM", "br"},
      {"/duelrun.0123456789ab.wasm", "identity", "WASM", ""},
      {"/duelrun.0123456789ab.wasm", "", "WASM", ""},
      {"/", "br, gzip", "GZ-PAGE", "gzip"},  // no brotli copy of the page
      {"/app.abcdefabcdef.js", "br, gzip", "JS", ""},  // no copy at all
  };
  for (const Case& c : cases) {
    const auto r = get(site, c.target, c.accept);
    ASSERT_TRUE(r) << c.target << " " << c.accept;
    EXPECT_EQ(r->body, c.body) << c.target << " " << c.accept;
    EXPECT_EQ(header(*r, "Content-Encoding"), c.encoding) << c.target << " " << c.accept;
    // Vary depends on whether the file has copies, not on which one was sent: the plain wasm
    // carries it too, so a shared cache does not hand that reply to a browser that accepts another
    // encoding.
    const bool hasCopies = c.target != "/app.abcdefabcdef.js";
    EXPECT_EQ(header(*r, "Vary"), hasCopies ? "Accept-Encoding" : "") << c.target;
  }
}

TEST_F(WebSiteTest, ThePageRevalidatesThroughItsEtag) {
  const WebSite site(site_);
  const auto first = get(site, "/");
  const std::string etag = header(*first, "ETag");
  ASSERT_FALSE(etag.empty());
  // Sending back the tag just received must give 304 with no body, while an unknown tag gets the
  // whole page.
  const auto same = get(site, "/", "", etag);
  EXPECT_EQ(same->status, 304);
  EXPECT_TRUE(same->body.empty());
  EXPECT_EQ(get(site, "/", "", "\"other\"")->status, 200);
  // A changed page is another ETag.
  write(site_ / "index.html", "<!doctype html>new page");
  // The old tag is offered to a site made after the page changed, so it must no longer match.
  const WebSite rebuilt(site_);
  EXPECT_EQ(get(rebuilt, "/", "", etag)->status, 200);
}

TEST_F(WebSiteTest, NothingOutsideTheFolderNorInsideASubfolderIsReachable) {
  const WebSite site(site_);
  // The targets mix plain, percent-encoded and backslash steps upwards with near misses of real
  // names. "/%69ndex.html" would be the page if escapes were decoded, and "/INDEX.HTML" if case
  // were ignored; both must go unanswered.
  for (const char* target : {"/../secret.txt", "/..%2fsecret.txt", "/%2e%2e/secret.txt", "/sub/inner.txt", "/sub/",
                             "//secret.txt", "/./index.html", "/index.html/", "/%69ndex.html", "/INDEX.HTML",
                             "/index.html%00.png", "secret.txt", "/secret.txt", "/duelrun.0123456789ab.wasm.br/..",
                             "/.", "/..", "/\\..\\secret.txt"}) {
    const auto r = get(site, target);
    EXPECT_FALSE(r) << target << " answered " << (r ? r->body : "");
  }
}

TEST_F(WebSiteTest, OnlyReadsAreAnsweredAndOtherPathsFallThrough) {
  const WebSite site(site_);
  EXPECT_FALSE(get(site, "/", "", "", "POST"));
  EXPECT_FALSE(get(site, "/health"));
  EXPECT_FALSE(get(site, "/backend/v1/login"));
  // HEAD finds the same file as GET and reports its type; the body is not checked here.
  const auto head = get(site, "/duelrun.0123456789ab.wasm", "", "", "HEAD");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->content_type, "application/wasm");
}

TEST_F(WebSiteTest, WithoutABuildThePageSaysHowToMakeOne) {
  // The first folder does not exist and the second exists but is empty; both must count as having
  // no build. Creating the second on each pass does no harm, as an existing folder is left alone.
  for (const fs::path& folder : {root_ / "missing", root_ / "sub-without-page"}) {
    fs::create_directories(root_ / "sub-without-page");
    const WebSite site(folder);
    EXPECT_FALSE(site.built());
    const auto r = get(site, "/");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->body.find("scripts/build-web.sh"), std::string::npos);
    EXPECT_FALSE(get(site, "/duelrun.0123456789ab.wasm"));
  }
}

}  // namespace
}  // namespace duelrun::server
