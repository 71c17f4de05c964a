#include "curl_transport.hpp"

#include <curl/curl.h>

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "api/default_transport.hpp"

namespace ov {

namespace {

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string trimEnd(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

}  // namespace

struct CurlTransport::Impl {
  struct Exchange {
    std::uint64_t id = 0;
    HttpRequest request;
    HttpResponse response;
    Completion done;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::unique_ptr<std::stop_callback<std::function<void()>>> stopLink;
    std::atomic<bool> cancelRequested{false};
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::size_t maxBody = 0;
    std::size_t maxHeaders = 0;
    std::size_t headerBytes = 0;
    // Why the transfer was cut off by us, when it was.
    std::string overLimit;

    ~Exchange() {
      if (easy) curl_easy_cleanup(easy);
      if (headers) curl_slist_free_all(headers);
    }
  };

  Options options;
  CURLM* multi = nullptr;
  std::mutex mu;
  std::deque<std::unique_ptr<Exchange>> incoming;
  std::vector<std::uint64_t> cancelled;
  bool stopping = false;
  std::atomic<std::uint64_t> nextId{1};
  std::thread worker;
  std::map<std::uint64_t, std::unique_ptr<Exchange>> active;  // worker thread only
  // Exchanges handed to the worker and not yet answered.
  std::size_t queued = 0;
  // One exchange at a time may run on the thread that sends it, when the worker
  // has nothing to do: a lone request then waits for no hand-over to the worker
  // and back. It has a multi handle of its own, which keeps its connections
  // between such exchanges and which a stop wakes, and an easy handle it
  // keeps. Used by the thread holding `hereBusy` only.
  CURLM* hereMulti = nullptr;
  CURL* hereEasy = nullptr;
  bool hereBusy = false;  // under mu
  // Easy handles of finished exchanges, reset for the next ones: a handle is
  // costly to make and keeps what it learnt (e.g. the host's address). Worker
  // thread only.
  std::vector<CURL*> spare;
  static constexpr std::size_t kMaxSpare = 16;
  // The most body room set aside ahead from an announced length.
  static constexpr std::size_t kReservedBodyBytes = 1u << 20;

  explicit Impl(Options o) : options(std::move(o)) {
    globalInit();
    multi = curl_multi_init();
    hereMulti = curl_multi_init();
  }

  // The worker shares this state, so it can outlive the transport object:
  // the last reference may drop inside a completion on the worker itself.
  static std::shared_ptr<Impl> start(Options o) {
    auto impl = std::make_shared<Impl>(std::move(o));
    impl->worker = std::thread([impl] { impl->loop(); });
    return impl;
  }

  // Ends the worker: every exchange still open is answered as cancelled.
  // From any thread; on the worker itself (a completion released the
  // transport) the worker cannot wait for itself, so it finishes on its own
  // and releases this state when its loop returns.
  void shutDown() {
    {
      std::lock_guard lock(mu);
      stopping = true;
    }
    curl_multi_wakeup(multi);
    if (worker.get_id() == std::this_thread::get_id()) {
      worker.detach();
    } else {
      worker.join();
    }
  }

  ~Impl() {
    for (CURL* e : spare) curl_easy_cleanup(e);
    if (hereEasy) curl_easy_cleanup(hereEasy);
    curl_multi_cleanup(hereMulti);
    curl_multi_cleanup(multi);
  }

  static std::string limitText(const char* what, std::size_t limit) {
    return std::string("The reply's ") + what + " was larger than the limit of " + std::to_string(limit) +
           " bytes.";
  }

  // Returning less than given makes libcurl end the transfer at once
  // (CURLE_WRITE_ERROR): nothing past the limit is read.
  static size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    if (n > ex->maxBody - ex->response.body.size()) {
      ex->overLimit = limitText("body", ex->maxBody);
      return 0;
    }
    ex->response.body.append(data, n);
    return n;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    ex->headerBytes += n;
    if (ex->headerBytes > ex->maxHeaders) {
      ex->overLimit = limitText("header block", ex->maxHeaders);
      return 0;
    }
    std::string line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
      ex->response.headers.clear();  // a new response (after 1xx) starts
    } else if (auto colon = line.find(':'); colon != std::string::npos) {
      auto value = line.substr(colon + 1);
      auto first = value.find_first_not_of(" \t");
      value = first == std::string::npos ? "" : value.substr(first);
      std::string name = line.substr(0, colon);
      // A body announced beyond the limit is refused before any of it comes.
      if (strcasecmp(name.c_str(), "Content-Length") == 0) {
        const std::string digits = trimEnd(value);
        unsigned long long announced = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), announced);
        if (ec == std::errc::result_out_of_range ||
            (ec == std::errc{} && end == digits.data() + digits.size() && announced > ex->maxBody)) {
          ex->overLimit = limitText("body", ex->maxBody);
          return 0;
        }
        // Room for the whole body at once, instead of growing it piece by
        // piece; up to a size where growing costs little, so that a length
        // announced and never sent does not hold much.
        if (ec == std::errc{} && end == digits.data() + digits.size()) {
          ex->response.body.reserve(std::min<unsigned long long>(announced, kReservedBodyBytes));
        }
      }
      ex->response.headers.emplace_back(std::move(name), trimEnd(value));
    }
    return n;
  }

  // Worker thread only.
  bool prepare(Exchange& ex) {
    CURL* e = nullptr;
    if (!spare.empty()) {
      e = spare.back();
      spare.pop_back();
    } else {
      e = curl_easy_init();
    }
    if (!e) return false;
    prepareOn(e, ex);
    return true;
  }

  void prepareOn(CURL* e, Exchange& ex) {
    ex.easy = e;
    ex.maxBody = options.maxReplyBytes;
    ex.maxHeaders = options.maxHeaderBytes;
    curl_easy_setopt(e, CURLOPT_URL, ex.request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, options.caFile.c_str());
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(ex.request.timeout.count()));
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, ex.errorBuffer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &ex);
    for (const auto& [name, value] : ex.request.headers) {
      // "Name;" is curl's way of sending a header with an empty value.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      ex.headers = curl_slist_append(ex.headers, line.c_str());
    }
    // The body goes at once; no "Expect: 100-continue" round trip.
    ex.headers = curl_slist_append(ex.headers, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, ex.headers);
    if (ex.request.method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
      if (ex.request.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, ex.request.method.c_str());
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(ex.request.body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, ex.request.body.data());
    }
    curl_easy_setopt(e, CURLOPT_PRIVATE, &ex);
  }

  // The answer to a finished transfer.
  static Result<HttpResponse, HttpError> outcome(Exchange& ex, CURLcode code) {
    if (code == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(ex.easy, CURLINFO_RESPONSE_CODE, &status);
      ex.response.status = static_cast<int>(status);
      return std::move(ex.response);
    }
    std::string what = !ex.overLimit.empty() ? ex.overLimit
                       : ex.errorBuffer[0]     ? ex.errorBuffer
                                               : curl_easy_strerror(code);
    auto kind = code == CURLE_OPERATION_TIMEDOUT ? HttpError::Kind::timeout : HttpError::Kind::network;
    return HttpError{kind, what};
  }

  static HttpError cancelledError() { return HttpError{HttpError::Kind::cancelled, "The request was cancelled."}; }

  // Takes the caller's thread for one exchange when nothing else is under way.
  bool claimHere() {
    std::lock_guard lock(mu);
    if (stopping || hereBusy || queued > 0) return false;
    hereBusy = true;
    return true;
  }

  // Carries `ex` on this thread and answers it. The caller holds `hereBusy`.
  void runHere(std::unique_ptr<Exchange> ex) {
    Result<HttpResponse, HttpError> result = HttpError{HttpError::Kind::network, "Could not create a request."};
    if (!hereEasy) hereEasy = curl_easy_init();
    if (hereEasy) {
      prepareOn(hereEasy, *ex);
      curl_multi_add_handle(hereMulti, hereEasy);
      for (;;) {
        if (ex->cancelRequested) {
          result = cancelledError();
          break;
        }
        int running = 0;
        curl_multi_perform(hereMulti, &running);
        int left = 0;
        CURLMsg* msg = curl_multi_info_read(hereMulti, &left);
        if (msg && msg->msg == CURLMSG_DONE) {
          result = outcome(*ex, msg->data.result);
          break;
        }
        curl_multi_poll(hereMulti, nullptr, 0, 1000, nullptr);
      }
      curl_multi_remove_handle(hereMulti, hereEasy);
      curl_easy_reset(hereEasy);
      ex->easy = nullptr;  // kept for the next
    }
    ex->stopLink.reset();
    auto done = std::move(ex->done);
    ex.reset();
    {
      // Free before answering, so that what the answer sends may come here too.
      std::lock_guard lock(mu);
      hereBusy = false;
    }
    done(std::move(result));
  }

  // Worker thread only; the exchange's handle is out of the multi handle.
  void finish(std::unique_ptr<Exchange> ex, Result<HttpResponse, HttpError> result) {
    // Unlink from the stop token first; its callback takes the transport's lock.
    ex->stopLink.reset();
    if (ex->easy && spare.size() < kMaxSpare) {
      curl_easy_reset(ex->easy);
      spare.push_back(std::exchange(ex->easy, nullptr));
    }
    auto done = std::move(ex->done);
    ex.reset();
    {
      std::lock_guard lock(mu);
      --queued;
    }
    done(std::move(result));
  }

  void loop() {
    for (;;) {
      std::deque<std::unique_ptr<Exchange>> fresh;
      std::vector<std::uint64_t> cancels;
      bool stop;
      {
        std::lock_guard lock(mu);
        fresh.swap(incoming);
        cancels.swap(cancelled);
        stop = stopping;
      }
      if (stop) {
        for (auto& ex : fresh) active.emplace(ex->id, std::move(ex));
        for (auto& [id, ex] : active) {
          if (ex->easy) curl_multi_remove_handle(multi, ex->easy);
          finish(std::move(ex), HttpError{HttpError::Kind::cancelled, "The transport was shut down."});
        }
        active.clear();
        return;
      }
      for (auto& ex : fresh) {
        if (ex->cancelRequested) {
          finish(std::move(ex), cancelledError());
          continue;
        }
        if (!prepare(*ex)) {
          finish(std::move(ex), HttpError{HttpError::Kind::network, "Could not create a request."});
          continue;
        }
        curl_multi_add_handle(multi, ex->easy);
        auto id = ex->id;
        active.emplace(id, std::move(ex));
      }
      for (auto id : cancels) {
        auto it = active.find(id);
        if (it == active.end()) continue;
        curl_multi_remove_handle(multi, it->second->easy);
        auto ex = std::move(it->second);
        active.erase(it);
        finish(std::move(ex), cancelledError());
      }
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Exchange* raw = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
        CURLcode code = msg->data.result;
        curl_multi_remove_handle(multi, msg->easy_handle);
        auto it = active.find(raw->id);
        auto ex = std::move(it->second);
        active.erase(it);
        auto result = outcome(*ex, code);
        finish(std::move(ex), std::move(result));
      }
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }
};

std::shared_ptr<CurlTransport> CurlTransport::create() { return create(Options{}); }

std::shared_ptr<CurlTransport> CurlTransport::create(Options options) {
  return std::shared_ptr<CurlTransport>(new CurlTransport(std::move(options)));
}

std::shared_ptr<CurlTransport> CurlTransport::shared() {
  // Never destroyed, like the background pool: requests may still be ending
  // on other threads while static destructors run at exit.
  static auto* transport = new std::shared_ptr<CurlTransport>(create());
  return *transport;
}

CurlTransport::CurlTransport(Options options) : impl_(Impl::start(std::move(options))) {}

CurlTransport::~CurlTransport() { impl_->shutDown(); }

void CurlTransport::send(HttpRequest request, std::stop_token stop, Completion done) {
  // A line break in a header (a client id or signature carrying one) would
  // start a header line of its own choosing; such a request is not sent.
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || name.find_first_of("\r\n:\0 \t", 0, 6) != std::string::npos ||
        value.find_first_of("\r\n\0", 0, 3) != std::string::npos) {
      done(HttpError{HttpError::Kind::network, "Refused a header with a line break or an invalid name."});
      return;
    }
  }
  if (stop.stop_requested()) {
    done(HttpError{HttpError::Kind::cancelled, "The request was cancelled."});
    return;
  }
  auto ex = std::make_unique<Impl::Exchange>();
  ex->id = impl_->nextId++;
  const bool here = request.callerMayWait && impl_->claimHere();
  ex->request = std::move(request);
  ex->done = std::move(done);
  const auto id = ex->id;
  if (here) {
    // The state stays for the exchange carried here, whatever becomes of the transport.
    std::shared_ptr<Impl> impl = impl_;
    if (stop.stop_possible()) {
      auto* flag = &ex->cancelRequested;
      CURLM* wake = impl->hereMulti;
      ex->stopLink = std::make_unique<std::stop_callback<std::function<void()>>>(
          stop, std::function<void()>([wake, flag] {
            flag->store(true);
            curl_multi_wakeup(wake);
          }));
    }
    impl->runHere(std::move(ex));
    return;
  }
  Impl* impl = impl_.get();
  if (stop.stop_possible()) {
    // The flag covers a stop that comes before the worker has taken the
    // exchange; the id, one that comes after.
    auto* flag = &ex->cancelRequested;
    ex->stopLink = std::make_unique<std::stop_callback<std::function<void()>>>(
        stop, std::function<void()>([impl, id, flag] {
          flag->store(true);
          {
            std::lock_guard lock(impl->mu);
            impl->cancelled.push_back(id);
          }
          curl_multi_wakeup(impl->multi);
        }));
  }
  {
    std::lock_guard lock(impl->mu);
    impl->incoming.push_back(std::move(ex));
    ++impl->queued;
  }
  curl_multi_wakeup(impl->multi);
}

namespace {
// Makes libcurl the transport of every configuration that names none.
const bool registered = [] {
  setDefaultHttpTransportFactory([]() -> HttpTransportPtr { return CurlTransport::shared(); });
  return true;
}();
}  // namespace

}  // namespace ov
