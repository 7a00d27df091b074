/*
 * Runs web requests on one worker thread and hands their answers back on the caller's thread.
 * send() keeps the callback on the caller's side and queues a job; run() gives each job its own
 * curl handle, drives them all together and queues the answers, which pump() takes out and
 * delivers. The job, cancel and answer queues are shared under mutex_. The callback map and id
 * counter have no lock, so send(), cancel() and pump() must be called from the same thread.
 */
#include "platform/web/curl_web_client.h"

#include <curl/curl.h>

#include <map>
#include <memory>
#include <stdexcept>

namespace duelrun::web {
namespace {

// A probe needs no body; keep a runaway answer from filling memory.
constexpr std::size_t kMaxBody = 1 << 20;

struct Transfer {
  RequestId id = 0;
  CURL* easy = nullptr;
  std::string body;
  char error[CURL_ERROR_SIZE] = {};
};

// Takes in a piece of the body, keeping at most kMaxBody bytes: with 1,048,000 held, a piece of
// 1,000 adds 576. It still reports the full size, because libcurl fails the transfer when a write
// callback returns less than it was given.
size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (transfer->body.size() < kMaxBody) transfer->body.append(data, std::min(n, kMaxBody - transfer->body.size()));
  return n;
}

}  // namespace

CurlWebClient::CurlWebClient() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  multi_ = curl_multi_init();
  if (!multi_) throw std::runtime_error("curl_multi_init failed");
  worker_ = std::thread([this] { run(); });
}

CurlWebClient::~CurlWebClient() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  // Cuts short a poll that could last a second. The join must come before the cleanup, since the
  // worker uses the multi handle until run() returns.
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
  worker_.join();
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

RequestId CurlWebClient::send(Request request, OnResponse done) {
  const RequestId id = next_id_++;
  callbacks_[id] = std::move(done);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    new_jobs_.push_back({id, std::move(request)});
  }
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
  return id;
}

void CurlWebClient::cancel(RequestId id) {
  if (callbacks_.erase(id) == 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_.insert(id);
  }
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void CurlWebClient::pump() {
  std::vector<Answer> ready;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taken out under the lock but delivered without it: a callback may call send() or cancel(),
    // which lock the same mutex and would deadlock.
    ready.swap(answers_);
  }
  for (auto& a : ready) {
    auto it = callbacks_.find(a.id);
    if (it == callbacks_.end()) continue;  // cancelled after the worker finished it
    OnResponse done = std::move(it->second);
    callbacks_.erase(it);
    if (done) done(a.response);
  }
}

void CurlWebClient::run() {
  CURLM* multi = static_cast<CURLM*>(multi_);
  std::map<RequestId, std::unique_ptr<Transfer>> active;
  auto finish = [&](RequestId id) {
    auto it = active.find(id);
    if (it == active.end()) return;
    curl_multi_remove_handle(multi, it->second->easy);
    curl_easy_cleanup(it->second->easy);
    active.erase(it);
  };
  for (;;) {
    std::deque<Job> jobs;
    std::set<RequestId> cancelled;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) break;
      jobs.swap(new_jobs_);
      cancelled.swap(cancelled_);
    }
    for (auto& job : jobs) {
      // Cancelled before it started, so it gets no handle and no answer; finish() below then finds
      // nothing to remove.
      if (cancelled.count(job.id)) continue;
      auto transfer = std::make_unique<Transfer>();
      transfer->id = job.id;
      CURL* easy = curl_easy_init();
      if (!easy) {
        Response r;
        r.transport_error = true;
        r.error = "curl_easy_init failed";
        std::lock_guard<std::mutex> lock(mutex_);
        answers_.push_back({job.id, std::move(r)});
        continue;
      }
      transfer->easy = easy;
      curl_easy_setopt(easy, CURLOPT_URL, job.request.url.c_str());
      // Stops libcurl from using signals for time-outs, which is unsuitable in a program with
      // several threads.
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
      curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
      if (job.request.method == Method::Head) curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
      if (job.request.timeout.count() > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(job.request.timeout.count()));
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
      // libcurl keeps this raw pointer, so the Transfer lives on the heap and stays put when its
      // unique_ptr moves into the map.
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
      curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error);
      curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
      curl_multi_add_handle(multi, easy);
      active[job.id] = std::move(transfer);
    }
    for (RequestId id : cancelled) finish(id);

    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      void* priv = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
      auto* transfer = static_cast<Transfer*>(priv);
      Response r;
      if (msg->data.result != CURLE_OK) {
        r.transport_error = true;
        // libcurl may leave the error buffer empty; the general text for the code then stands in.
        r.error = transfer->error[0] ? transfer->error : curl_easy_strerror(msg->data.result);
      } else {
        long status = 0;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &status);
        // A 404 or 500 also lands here, as a status and not a transport error.
        r.status = static_cast<int>(status);
        r.body = std::move(transfer->body);
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_.push_back({transfer->id, std::move(r)});
      }
      // Last, because it frees the transfer and the handle that msg refers to.
      finish(transfer->id);
    }
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  for (auto& [id, transfer] : active) {
    curl_multi_remove_handle(multi, transfer->easy);
    curl_easy_cleanup(transfer->easy);
  }
}

}  // namespace duelrun::web
