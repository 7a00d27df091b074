#include "server/redis/redis_connection.h"

#include <signal.h>

#include <cerrno>

#include "server/redis/hiredis_context.h"
#include "server/redis/hiredis_reply.h"

namespace duelrun::redis {

namespace detail {

ContextPtr open_context(const RedisOptions& options, std::string& error) {
  const auto to_timeval = [](std::chrono::milliseconds ms) {
    return timeval{static_cast<time_t>(ms.count() / 1000), static_cast<suseconds_t>((ms.count() % 1000) * 1000)};
  };
  const RedisAddress& address = options.address;
  ContextPtr context(address.kind == RedisAddress::Kind::Unix
                         ? redisConnectUnixWithTimeout(address.path.c_str(), to_timeval(options.connect_timeout))
                         : redisConnectWithTimeout(address.host.c_str(), address.port, to_timeval(options.connect_timeout)));
  if (!context) {
    error = "out of memory";
    return nullptr;
  }
  if (context->err) {
    error = context->errstr;
    return nullptr;
  }
  if (redisSetTimeout(context.get(), to_timeval(options.command_timeout)) != REDIS_OK) {
    error = context->errstr;
    return nullptr;
  }
  if (address.kind == RedisAddress::Kind::Tcp) redisEnableKeepAlive(context.get());
  return context;
}

SigpipeGuard::SigpipeGuard() {
  sigset_t pipe_only, previous, pending;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigpending(&pending);
  was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  was_blocked_ = sigismember(&previous, SIGPIPE) == 1;
}

SigpipeGuard::~SigpipeGuard() {
  sigset_t pipe_only, pending;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigpending(&pending);
  if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
    const timespec now{0, 0};
    sigtimedwait(&pipe_only, nullptr, &now);
  }
  if (!was_blocked_) pthread_sigmask(SIG_UNBLOCK, &pipe_only, nullptr);
}

}  // namespace detail

namespace {

// Whether the connection failed because the server had closed it (it restarted, or dropped
// an idle client) rather than by a time-out: the command then never reached a server and
// may be sent again at once on a new connection.
bool closed_by_server(const redisContext& context, int error_number) {
  if (context.err == REDIS_ERR_EOF) return true;
  return context.err == REDIS_ERR_IO && (error_number == EPIPE || error_number == ECONNRESET);
}

}  // namespace

RedisConnection::RedisConnection(RedisOptions options) : options_(std::move(options)) {}

RedisConnection::~RedisConnection() {
  if (context_) redisFree(context_);
}

std::string RedisConnection::last_error() const {
  std::lock_guard lock(mutex_);
  return last_error_;
}

bool RedisConnection::ensure_connected() {
  if (context_) return true;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_attempt_) return false;
  std::string error;
  detail::ContextPtr context = detail::open_context(options_, error);
  if (!context) {
    last_error_ = "cannot connect to " + options_.address.url() + ": " + error;
    next_attempt_ = now + options_.retry_interval;
    connected_ = false;
    return false;
  }
  context_ = context.release();
  ++generation_;
  connected_ = true;
  return true;
}

void RedisConnection::drop(const char* what) {
  last_error_ = std::string(what) + " " + options_.address.url() + ": " + context_->errstr;
  redisFree(context_);
  context_ = nullptr;
  connected_ = false;
  next_attempt_ = std::chrono::steady_clock::now() + options_.retry_interval;
}

std::optional<std::vector<RedisReply>> RedisConnection::exchange(const std::vector<std::vector<std::string>>& commands) {
  detail::SigpipeGuard guard;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!ensure_connected()) return std::nullopt;
    std::vector<const char*> argv;
    std::vector<std::size_t> lengths;
    for (const auto& words : commands) {
      argv.clear();
      lengths.clear();
      for (const auto& word : words) {
        argv.push_back(word.data());
        lengths.push_back(word.size());
      }
      redisAppendCommandArgv(context_, static_cast<int>(argv.size()), argv.data(), lengths.data());
    }
    std::vector<RedisReply> replies;
    replies.reserve(commands.size());
    bool failed = false;
    for (std::size_t i = 0; i < commands.size(); ++i) {
      void* raw = nullptr;
      if (redisGetReply(context_, &raw) != REDIS_OK || !raw) {
        failed = true;
        break;
      }
      detail::ReplyPtr reply(static_cast<redisReply*>(raw));
      replies.push_back(detail::copy_reply(*reply));
    }
    if (!failed) return replies;
    const bool retry = attempt == 0 && replies.empty() && closed_by_server(*context_, errno);
    drop("lost connection to");
    if (!retry) return std::nullopt;
    next_attempt_ = {};
  }
  return std::nullopt;
}

std::optional<RedisReply> RedisConnection::command(const std::vector<std::string>& words) {
  std::lock_guard lock(mutex_);
  auto replies = exchange({words});
  if (!replies) return std::nullopt;
  return std::move(replies->front());
}

std::optional<std::vector<RedisReply>> RedisConnection::pipeline(const std::vector<std::vector<std::string>>& commands) {
  if (commands.empty()) return std::vector<RedisReply>{};
  std::lock_guard lock(mutex_);
  return exchange(commands);
}

std::optional<RedisReply> RedisConnection::run(const RedisScript& script, const std::vector<std::string>& keys,
                                               const std::vector<std::string>& args) {
  std::vector<std::string> words{"EVALSHA", script.sha1(), std::to_string(keys.size())};
  words.insert(words.end(), keys.begin(), keys.end());
  words.insert(words.end(), args.begin(), args.end());
  auto reply = command(words);
  if (!reply || !reply->is_error() || !reply->text.starts_with("NOSCRIPT")) return reply;
  words[0] = "EVAL";
  words[1] = script.source();
  return command(words);
}

}  // namespace duelrun::redis
