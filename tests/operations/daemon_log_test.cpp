// The daemon's log: lines stay whole and in their thread's order when many threads write at
// once, levels filter, and a reader that stops reading costs lines, never a blocked writer.
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server/daemon/daemon_log.h"

namespace duelrun::server {
namespace {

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
  void close_write() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  std::string read_all() {
    std::string out;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fds_[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }
  void make_nonblocking_reader() { fcntl(fds_[0], F_SETFL, O_NONBLOCK); }

 private:
  int fds_[2] = {-1, -1};
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(DaemonLog, LinesOfManyThreadsStayWholeAndInTheirOrder) {
  Pipe pipe;
  std::string text;
  std::thread reader([&] { text = pipe.read_all(); });
  {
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
  pipe.close_write();
  reader.join();
  std::map<int, int> next;
  const auto lines = lines_of(text);
  ASSERT_EQ(lines.size(), 8u * 5000);
  for (const auto& line : lines) {
    int t = -1, n = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "srv: t%d n%d", &t, &n), 2) << line;
    ASSERT_EQ(line.size(), line.find('x') + 40) << "a line was cut or joined: " << line;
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
  EXPECT_EQ(log_level_named("INFO"), std::nullopt);
  EXPECT_EQ(log_level_named("verbose"), std::nullopt);
}

TEST(DaemonLog, AReaderThatStopsReadingCostsLinesNotAStuckWriter) {
  Pipe pipe;  // nobody reads: the pipe fills after 64 kB and the log's writer blocks on it
  DaemonLog log(pipe.write_end(), LogLevel::Info, "");
  const std::string line(1000, 'y');
  for (int i = 0; i < 20000; ++i) log.write(LogLevel::Info, line);  // 20 MB: far past the log's cap
  EXPECT_GT(log.dropped_lines(), 0u);
  std::string text;
  pipe.make_nonblocking_reader();
  std::thread reader([&] {
    // Reads until the writer has had its say about the dropped lines.
    for (int i = 0; i < 2000 && text.find("dropped") == std::string::npos; ++i) {
      text += pipe.read_all();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  reader.join();
  EXPECT_NE(text.find("the log dropped " ), std::string::npos);
}

}  // namespace
}  // namespace duelrun::server
