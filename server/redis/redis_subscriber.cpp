/*
 * Runs one thread that both talks to Redis and calls the handler. subscribe() and unsubscribe()
 * only change wanted_ and write a byte to a pipe, which ends the thread's poll(); run() then sends
 * the difference between wanted_ and what it has already asked for. Confirmations come back as
 * replies and update confirmed_, which wait_until_subscribed() compares with wanted_. mutex_
 * guards the sets and flags shared with callers, while the hiredis context stays with the thread.
 */
#include "server/redis/redis_subscriber.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "server/redis/hiredis_context.h"
#include "server/redis/hiredis_reply.h"

namespace duelrun::redis {

RedisSubscriber::RedisSubscriber(RedisOptions options, MessageHandler on_message)
    : options_(std::move(options)), on_message_(std::move(on_message)) {
  int fds[2];
  // Non-blocking on both ends: wake() must not stall on a full pipe, and the draining loop in
  // run() must stop once the pipe is empty.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read_ = fds[0];
    wake_write_ = fds[1];
  }
  thread_ = std::thread([this] { run(); });
}

RedisSubscriber::~RedisSubscriber() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
  // The thread polls and reads the pipe, so it has to finish before the descriptors are closed.
  thread_.join();
  if (wake_read_ >= 0) close(wake_read_);
  if (wake_write_ >= 0) close(wake_write_);
}

void RedisSubscriber::wake() {
  const char byte = 1;
  [[maybe_unused]] const auto written = write(wake_write_, &byte, 1);  // a full pipe is awake already
}

void RedisSubscriber::subscribe(const std::string& channel) {
  {
    std::lock_guard lock(mutex_);
    wanted_.insert(channel);
  }
  wake();
}

void RedisSubscriber::unsubscribe(const std::string& channel) {
  {
    std::lock_guard lock(mutex_);
    wanted_.erase(channel);
  }
  wake();
}

bool RedisSubscriber::wait_until_subscribed(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return connected_ && confirmed_ == wanted_; });
}

bool RedisSubscriber::connected() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

std::uint64_t RedisSubscriber::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

void RedisSubscriber::run() {
  detail::SigpipeGuard guard;  // for the thread's whole life
  detail::ContextPtr context;
  std::set<std::string> sent;  // what this connection asked the server to be subscribed to
  std::optional<std::chrono::steady_clock::time_point> retry_at;

  // Empties `sent` so that the next connection asks for every wanted channel again, and confirmed_
  // so that waiters do not count confirmations from the old one.
  const auto lose_connection = [&] {
    context.reset();
    sent.clear();
    std::lock_guard lock(mutex_);
    connected_ = false;
    confirmed_.clear();
    changed_.notify_all();
  };

  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!context && (!retry_at || now >= *retry_at)) {
      std::string error;
      context = detail::open_context(options_, error);
      // Set on success too, so a connection lost right away is not tried again before the interval
      // has passed.
      retry_at = now + options_.retry_interval;
      if (context) {
        std::lock_guard lock(mutex_);
        connected_ = true;
        ++generation_;
        changed_.notify_all();
      }
    }

    if (context) {
      // Bring the server's subscriptions to what is wanted.
      std::set<std::string> wanted;
      {
        std::lock_guard lock(mutex_);
        wanted = wanted_;
      }
      std::vector<std::string> add, remove;
      // With a and c wanted, and a and b sent, `add` is c and `remove` is b. Both inputs must be
      // sorted, which std::set ensures.
      std::set_difference(wanted.begin(), wanted.end(), sent.begin(), sent.end(), std::back_inserter(add));
      std::set_difference(sent.begin(), sent.end(), wanted.begin(), wanted.end(), std::back_inserter(remove));
      for (const auto* list : {&add, &remove}) {
        if (list->empty()) continue;
        const std::string verb = list == &add ? "SUBSCRIBE" : "UNSUBSCRIBE";
        std::vector<const char*> argv{verb.data()};
        std::vector<std::size_t> lengths{verb.size()};
        for (const auto& channel : *list) {
          argv.push_back(channel.data());
          lengths.push_back(channel.size());
        }
        redisAppendCommandArgv(context.get(), static_cast<int>(argv.size()), argv.data(), lengths.data());
      }
      sent = wanted;
      // redisBufferWrite() may send only a part; it sets `done` once the output buffer is empty.
      int done = 0;
      while (!done)
        if (redisBufferWrite(context.get(), &done) != REDIS_OK) break;
      if (context->err) {
        lose_connection();
        continue;
      }
    }

    std::vector<pollfd> fds{{wake_read_, POLLIN, 0}};
    if (context) fds.push_back({context->fd, POLLIN, 0});
    int wait_ms = 1000;
    // Sleeps until the retry is due. The lower bound of 0 matters because a negative time-out
    // makes poll() wait without end.
    if (!context && retry_at)
      wait_ms = static_cast<int>(std::max<long long>(
          0, std::chrono::duration_cast<std::chrono::milliseconds>(*retry_at - std::chrono::steady_clock::now()).count()));
    poll(fds.data(), fds.size(), wait_ms);
    if (fds[0].revents & POLLIN) {
      char buffer[64];
      while (read(wake_read_, buffer, sizeof buffer) > 0) {
      }
    }
    if (!context || !(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    if (redisBufferRead(context.get()) != REDIS_OK) {
      lose_connection();
      continue;
    }
    // One read may bring several replies or only part of one; a null reply means the rest is still
    // to come.
    for (;;) {
      void* raw = nullptr;
      if (redisGetReplyFromReader(context.get(), &raw) != REDIS_OK) {
        lose_connection();
        break;
      }
      if (!raw) break;
      const RedisReply reply = detail::copy_reply(*detail::ReplyPtr(static_cast<redisReply*>(raw)));
      if (reply.type != RedisReply::Type::Array || reply.elements.size() < 3) continue;
      const std::string& kind = reply.elements[0].text;
      const std::string& channel = reply.elements[1].text;
      if (kind == "message") {
        // mutex_ is not held here, so the handler may call subscribe() or unsubscribe(). It cannot
        // wait for a new confirmation, as this thread is the one that reads it.
        on_message_(channel, reply.elements[2].text);
      } else if (kind == "subscribe" || kind == "unsubscribe") {
        std::lock_guard lock(mutex_);
        if (kind == "subscribe")
          confirmed_.insert(channel);
        else
          confirmed_.erase(channel);
        changed_.notify_all();
      }
    }
  }
}

}  // namespace duelrun::redis
