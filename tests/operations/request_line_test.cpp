// One request's log line: what a client sent shows only as bounded, printable text, durations
// read in milliseconds, and the player and details only where they belong.
#include <gtest/gtest.h>

#include "server/daemon/request_recorder.h"

namespace duelrun::server {
namespace {

using std::chrono::microseconds;
using std::chrono::nanoseconds;

TEST(RequestLine, FieldsAreBoundedPrintableTextAndDurationsMilliseconds) {
  struct Case {
    AnsweredRequest request;
    bool detail;
    std::string line;
  };
  const std::string long_path = "/" + std::string(200, 'a');
  const Case cases[] = {
      {{"POST", "/backend/v1/execute_function", 200, microseconds(94), "0123456789abcdef", "10.0.0.1", 50, 120},
       false,
       "request method=POST path=/backend/v1/execute_function status=200 ms=0.094 player=0123456789abcdef"},
      {{"POST", "/backend/v1/login_with_device_id", 200, nanoseconds(1'234'567), "", "10.0.0.1", 50, 120},
       true,
       "request method=POST path=/backend/v1/login_with_device_id status=200 ms=1.234 client=10.0.0.1 in=50 out=120"},
      // Refused before the request line was read: no method, no path.
      {{"", "", 431, microseconds(2'000'003), "", "10.0.0.2", 0, 60}, false,
       "request method=- path=- status=431 ms=2000.003"},
      // A hostile client's bytes: no space, quote, backslash or control byte gets through.
      {{"G\x01T", "/a b\"c\\d\n", 404, nanoseconds(0), "", "", 0, 0}, false,
       "request method=G?T path=/a?b?c?d? status=404 ms=0.000"},
      {{"GET", long_path, 404, microseconds(10), "", "", 0, 0}, false,
       "request method=GET path=" + long_path.substr(0, 96) + "... status=404 ms=0.010"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(RequestRecorder::line(c.request, c.detail), c.line);
  }
}

}  // namespace
}  // namespace duelrun::server
