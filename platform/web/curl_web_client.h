// A WebClient over libcurl: one worker thread drives every request at once through a curl
// multi handle (a GET without a time-out never holds up a HEAD probe); answers still reach
// the game only through pump().
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/web/web_client.h"

namespace duelrun::web {

class CurlWebClient final : public WebClient {
 public:
  CurlWebClient();
  // Abandons requests in flight and joins the worker.
  ~CurlWebClient() override;
  CurlWebClient(const CurlWebClient&) = delete;
  CurlWebClient& operator=(const CurlWebClient&) = delete;

  RequestId send(Request request, OnResponse done) override;
  void cancel(RequestId id) override;
  void pump() override;

 private:
  struct Job {
    RequestId id;
    Request request;
  };
  struct Answer {
    RequestId id;
    Response response;
  };
  void run();

  void* multi_ = nullptr;  // CURLM*, worker thread only after construction

  std::mutex mutex_;
  std::deque<Job> new_jobs_;
  std::set<RequestId> cancelled_;  // asked to cancel, not yet seen by the worker
  std::vector<Answer> answers_;
  bool stopping_ = false;

  // Main thread only.
  RequestId next_id_ = 1;
  std::map<RequestId, OnResponse> callbacks_;

  std::thread worker_;  // last: started once everything above exists
};

}  // namespace duelrun::web
