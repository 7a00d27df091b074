/*
 * Sends commands over one hiredis context and turns the replies into owned values. command() and
 * pipeline() lock mutex_ and hand over to exchange(), which gets a context from
 * ensure_connected(), queues the words, reads the replies and calls drop() when one fails to
 * arrive. mutex_ guards context_, next_attempt_ and last_error_, so these private helpers need it
 * held. With reconnect_in_background, drop() raises reconnect_wanted_, and reconnect_loop() builds
 * a context without holding a lock, then installs it under mutex_.
 */
#include "server/redis/redis_connection.h"

#include <signal.h>

#include <cerrno>

#include "server/redis/hiredis_context.h"
#include "server/redis/hiredis_reply.h"

namespace duelrun::redis {

namespace detail {

ContextPtr open_context(const RedisOptions& options, std::string& error) {
  const auto to_timeval = [](std::chrono::milliseconds ms) {
    // Splits into seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
    return timeval{static_cast<time_t>(ms.count() / 1000), static_cast<suseconds_t>((ms.count() % 1000) * 1000)};
  };
  const RedisAddress& address = options.address;
  ContextPtr context(address.kind == RedisAddress::Kind::Unix
                         ? redisConnectUnixWithTimeout(address.path.c_str(), to_timeval(options.connect_timeout))
                         : redisConnectWithTimeout(address.host.c_str(), address.port, to_timeval(options.connect_timeout)));
  // hiredis returns null when it cannot allocate a context, but a failed connect comes back as a
  // context with err set, so both need a check.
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

// Blocks SIGPIPE in this thread while the guard lives, since writing to a socket the peer closed
// can raise it and its default action ends the process. Remembers whether it was already blocked
// or pending, so that the destructor undoes only what happened under the guard.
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
  // Takes away a SIGPIPE raised under the guard before unblocking, as it would otherwise be
  // delivered at that moment. The zero time-out keeps this from waiting.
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

RedisConnection::RedisConnection(RedisOptions options) : options_(std::move(options)) {
  if (options_.reconnect_in_background) reconnector_ = std::thread([this] { reconnect_loop(); });
}

RedisConnection::~RedisConnection() {
  if (reconnector_.joinable()) {
    {
      // Set under the mutex so that the loop cannot miss the wake between testing stopping_ and
      // going to sleep.
      std::lock_guard lock(reconnect_mutex_);
      stopping_ = true;
    }
    reconnect_wake_.notify_all();
    reconnector_.join();
  }
  if (context_) redisFree(context_);
}

bool RedisConnection::wait_until_connected(std::chrono::milliseconds timeout) {
  if (!options_.reconnect_in_background) {
    std::lock_guard lock(mutex_);
    return context_ || connect_now();
  }
  std::unique_lock lock(reconnect_mutex_);
  return connected_wake_.wait_for(lock, timeout, [this] { return connected_.load(); });
}

void RedisConnection::reconnect_loop() {
  detail::SigpipeGuard guard;
  for (;;) {
    {
      std::unique_lock lock(reconnect_mutex_);
      reconnect_wake_.wait(lock, [this] { return stopping_ || reconnect_wanted_; });
      if (stopping_) return;
    }
    std::string error;
    detail::ContextPtr context = detail::open_context(options_, error);
    if (context) {
      // Connected is not enough: a stopped server takes connections and answers nothing.
      detail::ReplyPtr pong(static_cast<redisReply*>(redisCommand(context.get(), "PING")));
      if (!pong || pong->type != REDIS_REPLY_STATUS) {
        error = context->err ? context->errstr : "no answer to PING";
        context.reset();
      }
    }
    if (context) {
      {
        std::lock_guard lock(reconnect_mutex_);
        reconnect_wanted_ = false;  // before installing: a drop right after asks again
      }
      {
        std::lock_guard lock(mutex_);
        // A call may have reconnected through exchange() in the meantime; its context then stays
        // and this one goes unused.
        if (!context_) {
          context_ = context.release();
          ++generation_;
          connected_ = true;
        }
      }
      // A waiter tests connected_ under this mutex, so a notify made while holding it cannot fall
      // between that test and the waiter's sleep.
      std::lock_guard lock(reconnect_mutex_);
      connected_wake_.notify_all();
      continue;
    }
    {
      std::lock_guard lock(mutex_);
      last_error_ = "cannot connect to " + options_.address.url() + ": " + error;
    }
    std::unique_lock lock(reconnect_mutex_);
    // reconnect_wanted_ is still true here, so the next pass tries again as soon as the interval
    // ends. Only stopping_ cuts the wait short.
    reconnect_wake_.wait_for(lock, options_.retry_interval, [this] { return stopping_; });
  }
}

std::string RedisConnection::last_error() const {
  std::lock_guard lock(mutex_);
  return last_error_;
}

bool RedisConnection::ensure_connected() {
  if (context_) return true;
  if (options_.reconnect_in_background) return false;
  if (std::chrono::steady_clock::now() < next_attempt_) return false;
  return connect_now();
}

// Connects without looking at next_attempt_. There must be no context_ yet, since the pointer is
// overwritten without a free.
bool RedisConnection::connect_now() {
  const auto now = std::chrono::steady_clock::now();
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
  if (options_.reconnect_in_background) {
    std::lock_guard lock(reconnect_mutex_);
    connected_wake_.notify_all();
  }
  return true;
}

// Needs a non-null context_, whose error text is copied out before the free.
void RedisConnection::drop(const char* what) {
  last_error_ = std::string(what) + " " + options_.address.url() + ": " + context_->errstr;
  redisFree(context_);
  context_ = nullptr;
  connected_ = false;
  next_attempt_ = std::chrono::steady_clock::now() + options_.retry_interval;
  if (options_.reconnect_in_background) {
    std::lock_guard lock(reconnect_mutex_);
    reconnect_wanted_ = true;
    reconnect_wake_.notify_all();
  }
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
      // Only queues the command in hiredis's output buffer, which copies the words, so argv can be
      // reused. The first redisGetReply() below writes everything out.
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
    // Decided before drop(), which frees the context examined here. Once a reply has arrived
    // nothing is sent again: with three commands and one reply read, a resend would run the first
    // command twice.
    const bool retry = attempt == 0 && replies.empty() && closed_by_server(*context_, errno);
    drop("lost connection to");
    if (!retry || !connect_now()) return std::nullopt;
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
  // The key count tells Redis where the keys end and the arguments begin: two keys and one
  // argument give EVALSHA, the hash, 2, both keys, then the argument.
  std::vector<std::string> words{"EVALSHA", script.sha1(), std::to_string(keys.size())};
  words.insert(words.end(), keys.begin(), keys.end());
  words.insert(words.end(), args.begin(), args.end());
  auto reply = command(words);
  // Other errors go back to the caller as they are. Each command() call locks separately, so
  // another thread's command may run between the two.
  if (!reply || !reply->is_error() || !reply->text.starts_with("NOSCRIPT")) return reply;
  words[0] = "EVAL";
  words[1] = script.source();
  return command(words);
}

}  // namespace duelrun::redis
