#pragma once
// An HttpTransport double: records every request and answers with scripted
// replies, in order. Thread-safe (requests arrive from background threads).

#include <deque>
#include <mutex>
#include <stop_token>
#include <vector>

#include "ovjourney/platform/http_transport.hpp"

namespace ov::testing {

class ScriptedTransport : public HttpTransport {
 public:
  using Reply = Result<HttpResponse, HttpError>;

  static Reply json(int status, std::string body) { return HttpResponse{status, {}, std::move(body)}; }
  static Reply failure() { return HttpError{HttpError::Kind::network, "no route"}; }

  void script(Reply reply) {
    std::lock_guard lock(mu_);
    replies_.push_back(std::move(reply));
  }

  // Requests seen so far, in arrival order.
  std::vector<HttpRequest> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

  // When set, requests are held (not answered) until release() or a stop request.
  void holdReplies(bool hold) {
    std::lock_guard lock(mu_);
    hold_ = hold;
  }

  void send(HttpRequest request, std::stop_token stop, Completion done) override {
    std::unique_lock lock(mu_);
    requests_.push_back(request);
    if (hold_) {
      auto shared = std::make_shared<Completion>(std::move(done));
      held_.push_back(std::make_unique<std::stop_callback<std::function<void()>>>(
          stop, std::function<void()>([shared] {
            if (*shared) std::exchange(*shared, nullptr)(HttpError{HttpError::Kind::cancelled, "cancelled"});
          })));
      return;
    }
    Reply reply = replies_.empty() ? json(200, R"({"isSuccess":true,"data":{}})") : std::move(replies_.front());
    if (!replies_.empty()) replies_.pop_front();
    lock.unlock();
    done(std::move(reply));
  }

 private:
  mutable std::mutex mu_;
  std::deque<Reply> replies_;
  std::vector<HttpRequest> requests_;
  bool hold_ = false;
  std::vector<std::unique_ptr<std::stop_callback<std::function<void()>>>> held_;
};

}  // namespace ov::testing
