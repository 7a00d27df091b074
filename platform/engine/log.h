// The App's log: lines go to stderr (or a sink set by a front-end or test), each
// prefixed with the phone's label. Never for secrets.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <string_view>

namespace duelrun::engine {

enum class LogLevel { Debug, Info, Warning, Error };

class Log {
 public:
  using Sink = std::function<void(LogLevel, std::string_view)>;
  explicit Log(std::string label) : label_(std::move(label)) {}
  void setSink(Sink sink) { sink_ = std::move(sink); }
  void setMinimum(LogLevel level) { minimum_ = level; }
  void write(LogLevel level, std::string_view text);
  template <class... A>
  void debug(A&&... a) { write(LogLevel::Debug, join(std::forward<A>(a)...)); }
  template <class... A>
  void info(A&&... a) { write(LogLevel::Info, join(std::forward<A>(a)...)); }
  template <class... A>
  void warning(A&&... a) { write(LogLevel::Warning, join(std::forward<A>(a)...)); }
  template <class... A>
  void error(A&&... a) { write(LogLevel::Error, join(std::forward<A>(a)...)); }
  int errorCount() const { return errors_; }

 private:
  template <class... A>
  static std::string join(A&&... a) {
    std::ostringstream out;
    (out << ... << a);
    return out.str();
  }
  std::string label_;
  Sink sink_;
  LogLevel minimum_ = LogLevel::Info;
  int errors_ = 0;
};

}  // namespace duelrun::engine
