// The daemon's log: lines stay whole and in their thread's order when many threads write at
// once, levels filter, and a reader that stops reading costs lines, never a blocked writer.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server/daemon/daemon_log.h"
#include "server/daemon/repeat_limiter.h"

namespace duelrun::server {
namespace {

// Owns both ends of a pipe that stands in for the daemon's error output. A log is handed only the
// number of the write end, so the Pipe must outlive it; the tests declare the Pipe first, which
// makes it the last to be destroyed.
class Pipe {
 public:
  Pipe() {
    if (pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  }
  ~Pipe() {
    close_write();
    ::close(fds_[0]);
  }
  int write_end() const { return fds_[1]; }
  // May be called twice, by a test and then by the destructor. Setting the end to -1 keeps the
  // second call from closing a number that the system may have given to another file since.
  void close_write() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  // Stops at end of file or at an error. With a blocking reader it returns only once the write end
  // is closed; with a non-blocking one it returns what is there as soon as the pipe is empty.
  std::string read_all() {
    std::string out;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fds_[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }
  // Affects the read end alone; the write end stays blocking, so a full pipe still holds up the
  // log's writer.
  void make_nonblocking_reader() { fcntl(fds_[0], F_SETFL, O_NONBLOCK); }

 private:
  int fds_[2] = {-1, -1};
};

// The newlines are removed, and a last piece without a newline counts as a line too, so a cut line
// shows up in the result.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(DaemonLog, LinesOfManyThreadsStayWholeAndInTheirOrder) {
  Pipe pipe;
  std::string text;
  // The reader has to run during the writing: 40000 lines of about 50 bytes are some 2 MB, far
  // more than the pipe holds.
  std::thread reader([&] { text = pipe.read_all(); });
  {
    // The block ends the log's life before the write end is closed, so that what is still queued
    // reaches the pipe first.
    DaemonLog log(pipe.write_end(), LogLevel::Info, "srv: ");
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t) {
      writers.emplace_back([&log, t] {
        for (int i = 0; i < 5000; ++i) {
          std::string line = "t";
          line.append(std::to_string(t)).append(" n").append(std::to_string(i)).append(40, 'x');
          log.write(LogLevel::Info, line);
        }
      });
    }
    for (auto& w : writers) w.join();
  }
  // Gives the reader its end of file. Without it read_all would wait forever and the join below
  // would hang.
  pipe.close_write();
  reader.join();
  std::map<int, int> next;
  const auto lines = lines_of(text);
  // Besides the order, this checks that no line was dropped under the load of eight writers.
  ASSERT_EQ(lines.size(), 8u * 5000);
  for (const auto& line : lines) {
    int t = -1, n = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "srv: t%d n%d", &t, &n), 2) << line;
    // The 40 x's end the line, so its length must be the place of the first x plus 40. "srv: t0
    // n0" has 10 characters, which gives 50; a second line glued on would make it longer, a cut
    // one shorter.
    ASSERT_EQ(line.size(), line.find('x') + 40) << "a line was cut or joined: " << line;
    // Order is only promised within a thread. Each thread's next number starts at 0 in the map and
    // goes up by one per line, however the threads interleave.
    EXPECT_EQ(n, next[t]++) << "thread " << t << " out of order";
  }
}

TEST(DaemonLog, LevelsFilterAndFlushWritesWhatCameBefore) {
  struct Case {
    LogLevel level;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {LogLevel::Error, {"e"}},
      {LogLevel::Warn, {"e", "w"}},
      {LogLevel::Info, {"e", "w", "i"}},
      {LogLevel::Debug, {"e", "w", "i", "d"}},
  };
  for (const auto& c : cases) {
    Pipe pipe;
    // The log is still alive when the pipe is read, so the write end is open and a blocking read
    // would never come to an end of file.
    pipe.make_nonblocking_reader();
    DaemonLog log(pipe.write_end(), c.level, "");
    log.write(LogLevel::Error, "e");
    log.write(LogLevel::Warn, "w");
    log.write(LogLevel::Info, "i");
    log.write(LogLevel::Debug, "d");
    log.flush();  // while the log lives: no waiting for its writer's next round
    EXPECT_EQ(lines_of(pipe.read_all()), c.shown);
  }
  EXPECT_EQ(log_level_named("info"), LogLevel::Info);
  // Level names are matched exactly, in lower case; anything else gives no level and not a default
  // one.
  EXPECT_EQ(log_level_named("INFO"), std::nullopt);
  EXPECT_EQ(log_level_named("verbose"), std::nullopt);
}

TEST(DaemonLog, AReaderThatStopsReadingCostsLinesNotAStuckWriter) {
  Pipe pipe;  // nobody reads: the pipe fills after 64 kB and the log's writer blocks on it
  DaemonLog log(pipe.write_end(), LogLevel::Info, "");
  const std::string line(1000, 'y');
  // That this loop ends at all is half of the test: write must return although nothing drains the
  // pipe.
  for (int i = 0; i < 20000; ++i) log.write(LogLevel::Info, line);  // 20 MB: far past the log's cap
  EXPECT_GT(log.dropped_lines(), 0u);
  std::string text;
  pipe.make_nonblocking_reader();
  std::thread reader([&] {
    // Reads until the writer has had its say about the dropped lines.
    for (int i = 0; i < 2000 && text.find("dropped") == std::string::npos; ++i) {
      // Each round takes what is there and returns at once. The 2000 rounds with 5 ms of sleep
      // bound the wait to a little over 10 s if the message never comes.
      text += pipe.read_all();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  reader.join();
  EXPECT_NE(text.find("the log dropped " ), std::string::npos);
}

// The 8000 storage errors differ only in their numbers and so count as one kind: 5 are written and
// 7995 left out. The warning comes at i = 0, 1000, up to 7000, which is 8 times: 5 written, 3 left
// out. Info lines are not limited.
TEST(DaemonLog, AFloodOfOneErrorWritesAFewLinesAndHowManyWereLeftOut) {
  Pipe pipe;
  std::string text;
  std::thread reader([&] { text = pipe.read_all(); });
  {
    DaemonLog log(pipe.write_end(), LogLevel::Info, "srv: ");
    for (int i = 0; i < 8000; ++i) {
      log.write(LogLevel::Error, "storage failed for player 00c0ffee" + std::to_string(i) + ": too many connections");
      if (i % 1000 == 0) log.write(LogLevel::Warn, "a different trouble");
      log.write(LogLevel::Info, "POST /backend/v1/login 503 " + std::to_string(i));
    }
  }
  pipe.close_write();
  reader.join();
  int storage = 0, other = 0, requests = 0;
  std::vector<std::string> summaries;
  for (const auto& line : lines_of(text)) {
    // Has to be tested first: a summary quotes a sample of the lines it stands for, so it would
    // otherwise be counted as a storage or warning line.
    if (line.find("more line") != std::string::npos) summaries.push_back(line);
    else if (line.find("storage failed") != std::string::npos) ++storage;
    else if (line.find("a different trouble") != std::string::npos) ++other;
    else if (line.find("POST") != std::string::npos) ++requests;
  }
  EXPECT_EQ(storage, 5);
  EXPECT_EQ(other, 5) << "another kind has its own share";
  EXPECT_EQ(requests, 8000) << "request lines are not errors";
  ASSERT_EQ(summaries.size(), 2u) << text.substr(0, 2000);
  // The order in which the two kinds are summed up is not promised. Sorted, "3 more" comes before
  // "7995 more".
  std::sort(summaries.begin(), summaries.end());
  EXPECT_EQ(summaries[0].rfind("srv: 3 more lines like this one", 0), 0u) << summaries[0];
  EXPECT_EQ(summaries[1].rfind("srv: 7995 more lines like this one", 0), 0u) << summaries[1];
  // The sample is the first line of its kind, the one with i = 0.
  EXPECT_NE(summaries[1].find("storage failed for player 00c0ffee0: too many connections"), std::string::npos);
}

TEST(RepeatLimiter, EachKindHasItsShareInEachWindowAndItsCountWhenTheWindowEnds) {
  using namespace std::chrono_literals;
  // At most 2 lines per kind in a window of 10 s, with 3 kinds followed. The times are passed in,
  // so the test needs no sleeping.
  RepeatLimiter limiter(2, 10s, 3);
  const RepeatLimiter::Clock::time_point t0{};
  // Runs of digits and a long hexadecimal word each become one #, while ordinary words stay, so
  // lines that differ only in addresses, counts or ids share a kind.
  EXPECT_EQ(RepeatLimiter::kind_of("peer 10.0.0.7:5123 sent 12 bytes for deadbeefcafe"), "peer #.#.#.#:# sent # bytes for #");
  EXPECT_TRUE(limiter.admit("timeout after 5 ms", t0));
  EXPECT_TRUE(limiter.admit("timeout after 7 ms", t0 + 1s));
  EXPECT_FALSE(limiter.admit("timeout after 9 ms", t0 + 2s));
  EXPECT_FALSE(limiter.admit("timeout after 3 ms", t0 + 3s));
  EXPECT_TRUE(limiter.admit("refused", t0 + 3s)) << "another kind";
  EXPECT_TRUE(limiter.summaries(t0 + 9s).empty()) << "the window is not over";
  // The window runs from the first line of the kind and is over at exactly 10 s. The count of 2
  // stands for the lines of 9 ms and 3 ms; "refused" lost nothing and so gets no summary.
  const auto over = limiter.summaries(t0 + 10s);
  ASSERT_EQ(over.size(), 1u);
  EXPECT_EQ(over[0], "2 more lines like this one in the last 10 s: timeout after 5 ms");
  // A new window gives the kind its share again; a window with nothing left out says nothing.
  EXPECT_TRUE(limiter.admit("timeout after 1 ms", t0 + 11s));
  // The latest possible time makes sure that the window is over, so an empty answer can only mean
  // that nothing was left out.
  EXPECT_TRUE(limiter.summaries(RepeatLimiter::Clock::time_point::max()).empty());
  // Past the kinds it follows, a new kind is written rather than lost.
  RepeatLimiter few(1, 10s, 1);
  // This limiter follows a single kind and "a" takes that place. So "b" is not counted at all and
  // passes both times, although the share is 1.
  EXPECT_TRUE(few.admit("a", t0));
  EXPECT_FALSE(few.admit("a", t0));
  EXPECT_TRUE(few.admit("b", t0));
  EXPECT_TRUE(few.admit("b", t0));
}

}  // namespace
}  // namespace duelrun::server
