#include "acme_backend.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include <ovjourney_sandbox/signing.hpp>

namespace acme {

namespace {
using Done = std::function<void(ov::Result<std::string, ov::OvError>)>;
}

struct AcmeBackend::Queue {
  struct Job {
    ov::OvSignRequest request;
    std::stop_token stop;
    Done done;
  };
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> jobs;
  bool closed = false;
};

AcmeBackend::AcmeBackend(std::string secret) : queue_(std::make_shared<Queue>()) {
  worker_ = std::thread([q = queue_, key = std::move(secret)] {
    for (;;) {
      std::unique_lock lock(q->mutex);
      q->wake.wait(lock, [&] { return q->closed || !q->jobs.empty(); });
      if (q->jobs.empty()) return;  // closed and drained
      Queue::Job job = std::move(q->jobs.front());
      q->jobs.pop_front();
      const bool closed = q->closed;
      lock.unlock();
      if (closed) {
        job.done(ov::OvError::other("Acme's signing service has stopped."));
      } else if (job.stop.stop_requested()) {
        job.done(ov::OvError::cancelled());
      } else {
        const ov::OvSignRequest& r = job.request;
        job.done(ovsandbox::hmacSha256Hex(key, ovsandbox::signingText(r.method(), r.path(), r.timestamp(), r.body())));
      }
    }
  });
}

AcmeBackend::~AcmeBackend() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->closed = true;
  }
  queue_->wake.notify_all();
  worker_.join();
}

ov::OvSigner AcmeBackend::signer() const {
  return [q = queue_](const ov::OvSignRequest& request, std::stop_token stop, Done done) {
    {
      std::lock_guard lock(q->mutex);
      if (!q->closed) {
        q->jobs.push_back({request, std::move(stop), std::move(done)});
        q->wake.notify_one();
        return;
      }
    }
    done(ov::OvError::other("Acme's signing service has stopped."));
  };
}

}  // namespace acme
