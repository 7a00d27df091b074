// A room daemon's race records on their way to the back-end: a post the back-end does not take is
// counted, logged with its status and tried again after a growing wait; one it can never read is
// dropped so that the records behind it go on.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server/daemon/backend_http_server.h"
#include "server/daemon/http_race_record_sink.h"
#include "server/daemon/internal_routes.h"
#include "server/metrics/metrics.h"

namespace duelrun::server {
namespace {

using namespace std::chrono_literals;

backend::RaceRecord record_of(const std::string& instance) {
  backend::RaceRecord record;
  record.instance_id = instance;
  record.room_name = "room-" + instance;
  record.created_ms = 5;
  record.racers = {{"aaaaaaaaaaaaaaaa", 2, 1500}, {"bbbbbbbbbbbbbbbb", 1, 900}};
  record.finish_calls = {{"aaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaa", 77}};
  return record;
}

TEST(RaceRecordSink, FailedPostsAreCountedLoggedWithTheirStatusAndTriedAgainLater) {
  // The back-end answers 503 to the first three posts, 400 to the record it cannot read, then 200.
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> posts;
  std::vector<std::string> taken;
  const std::string key = "0123456789abcdef-the-service-key";
  ServiceRequestVerifier verifier(key);
  HttpServerOptions options(1, 5);
  BackendHttpServer backend(
      [&](const HttpRequestView& request) {
        std::lock_guard lock(mutex);
        if (verifier.verify(request.authorization, request.method, request.target, request.body, 0) ==
            ServiceRequestVerifier::Verdict::BadSignature)
          return HttpReply{401, "application/json", R"({"error":"BadSignature"})"};
        posts.push_back(std::chrono::steady_clock::now());
        if (posts.size() <= 3) return HttpReply{503, "application/json", R"({"error":"Unavailable"})"};
        if (std::string(request.body).find("unreadable") != std::string::npos)
          return HttpReply{400, "application/json", R"({"error":"BadRequest"})"};
        taken.emplace_back(request.body);
        return HttpReply{200, "application/json", "{}"};
      },
      std::move(options));
  const int port = backend.bind("127.0.0.1", 0);
  backend.start();

  metrics::Registry registry;
  std::mutex log_mutex;
  std::vector<std::string> lines;
  {
    HttpRaceRecordSink sink(BackendUrl{"127.0.0.1", port}, key,
                            [&](std::string_view line) {
                              std::lock_guard lock(log_mutex);
                              lines.emplace_back(line);
                            },
                            &registry);
    sink.record_race(record_of("first"));
    sink.record_race(record_of("unreadable"));
    sink.record_race(record_of("second"));
    for (int i = 0; i < 500 && sink.queued() > 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(sink.queued(), 0u);
  }
  backend.stop();
  const std::string figures = registry.render();
  EXPECT_NE(figures.find(R"(duelrun_race_record_posts_total{result="taken"} 2)"), std::string::npos) << figures;
  EXPECT_NE(figures.find(R"(duelrun_race_record_posts_total{result="failed"} 4)"), std::string::npos) << figures;
  EXPECT_NE(figures.find(R"(duelrun_race_record_posts_total{result="dropped"} 1)"), std::string::npos) << figures;
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_NE(taken[0].find("first"), std::string::npos);
  EXPECT_NE(taken[1].find("second"), std::string::npos) << "a record the back-end cannot read holds up no other";
  ASSERT_GE(posts.size(), 4u);
  // The waits between the failed posts grow: 50, 100, 200 ms.
  EXPECT_LT(posts[1] - posts[0], posts[2] - posts[1]);
  EXPECT_LT(posts[2] - posts[1], posts[3] - posts[2]);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_NE(lines[0].find("HTTP 503 (Unavailable)"), std::string::npos) << lines[0];
  EXPECT_NE(lines[3].find("HTTP 400 (BadRequest)"), std::string::npos) << lines[3];
}

}  // namespace
}  // namespace duelrun::server
