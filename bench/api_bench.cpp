// API benchmark against the sandbox lender on loopback, in one run:
//  (a) checkEligibility with 200 holdings through the library, versus a raw
//      libcurl POST of the same pre-signed body to the same endpoint;
//  (b) 64 concurrent checkEligibility calls versus 64 sequential ones, with no
//      added latency and with a simulated lender latency;
//  (c) reading a 200-security reply into OvEligibility (one pass, as the
//      library does) versus simdjson parsing it alone (every value visited)
//      and versus nlohmann::json::parse alone; and the former tree reader.
// Prints medians, 99th percentiles and ratios. Not a test: numbers depend on
// the machine. Options: --samples N (default 1000), --rounds N (default 15),
// --only PARTS (say "c" to time reading alone; default "abc").

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "api/canonical_json.hpp"
#include "api/ov_api_client.hpp"
#include "api/reply_reader.hpp"
#include "ovjourney/ov_journey.hpp"
#include "ovjourney_sandbox/demo_signer.hpp"
#include "ovjourney_sandbox/sandbox.hpp"
#include "ovjourney_sandbox/signing.hpp"
#include "runtime/event_loop_executor.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;

constexpr const char* kClientId = "bench-client";

struct Stats {
  double median = 0;
  double p99 = 0;
};

Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  Stats s;
  if (v.empty()) return s;
  s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  s.p99 = v[static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(v.size()))) - 1];
  return s;
}

std::vector<ov::OvHolding> holdings200() {
  const auto& cat = ovsandbox::Sandbox::catalogue();
  std::vector<ov::OvHolding> out;
  for (int i = 0; i < 200; ++i) {
    const std::string isin = i % 10 == 9 ? "INF999Z" + std::to_string(10000 + i) : cat[i % cat.size()].isin;
    out.emplace_back(isin, 1.5 + i * 0.25);
  }
  return out;
}

// The UI thread, where a host app calls the library and gets its answers.
std::shared_ptr<ov::EventLoopExecutor> gUi;

// Returns once the UI thread has finished what it was running, so that objects
// a finished UI task touched can be released here.
void drainUi() {
  std::promise<void> p;
  gUi->post([&p] { p.set_value(); });
  p.get_future().wait();
}

struct Timed {
  ov::Result<ov::OvEligibility> result;
  double micros;
};

// Calls checkEligibility on the UI thread, as a host app does, and waits for
// its completion there. The time is taken on the UI thread, from the call to
// the completion.
Timed checkAndWait(const std::vector<ov::OvHolding>& h) {
  std::promise<Timed> p;
  auto f = p.get_future();
  gUi->post([&] {
    const auto t0 = Clock::now();
    ov::OvJourney::checkEligibility(h, [&p, t0](ov::Result<ov::OvEligibility> r) {
      p.set_value(Timed{std::move(r), Micros(Clock::now() - t0).count()});
    });
  });
  Timed t = f.get();
  drainUi();
  return t;
}

std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// A plain libcurl client with one reused handle, sending a fixed signed request.
class RawPost {
 public:
  RawPost(const std::string& url, const ov::OvSignRequest& signedRequest, const std::string& signature)
      : body_(signedRequest.body()) {
    curl_ = curl_easy_init();
    headers_ = curl_slist_append(headers_, "Content-Type: application/json");
    headers_ = curl_slist_append(headers_, (std::string("X-Client-Id: ") + kClientId).c_str());
    headers_ = curl_slist_append(headers_, ("X-Timestamp: " + signedRequest.timestamp()).c_str());
    headers_ = curl_slist_append(headers_, ("X-Signature: " + signature).c_str());
    headers_ = curl_slist_append(headers_, "Expect:");
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body_.c_str());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body_.size()));
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply_);
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  }
  ~RawPost() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(curl_);
  }
  long post() {
    reply_.clear();
    long status = 0;
    if (curl_easy_perform(curl_) != CURLE_OK) return -1;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }
  const std::string& reply() const { return reply_; }

 private:
  CURL* curl_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::string body_;
  std::string reply_;
};

double runConcurrent(const std::vector<ov::OvHolding>& h, int calls) {
  std::promise<double> all;
  gUi->post([&] {
    // Completions run on the UI thread, so the counter needs no lock.
    auto left = std::make_shared<int>(calls);
    auto failed = std::make_shared<bool>(false);
    const auto t0 = Clock::now();
    for (int i = 0; i < calls; ++i) {
      ov::OvJourney::checkEligibility(h, [&all, left, failed, t0](ov::Result<ov::OvEligibility> r) {
        *failed = *failed || !r;
        if (--*left == 0) {
          if (*failed) std::fprintf(stderr, "a concurrent call failed\n");
          all.set_value(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
      });
    }
  });
  const double ms = all.get_future().get();
  drainUi();
  return ms;
}

// One call after another, each started on the UI thread by the previous one's
// completion.
struct Sequence {
  const std::vector<ov::OvHolding>& holdings;
  std::promise<double> all;
  Clock::time_point t0 = Clock::now();

  void step(int left) {
    if (left == 0) {
      all.set_value(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      return;
    }
    ov::OvJourney::checkEligibility(holdings, [this, left](ov::Result<ov::OvEligibility> r) {
      if (!r) std::fprintf(stderr, "a sequential call failed\n");
      step(left - 1);
    });
  }
};

double runSequential(const std::vector<ov::OvHolding>& h, int calls) {
  Sequence seq{h, {}};
  gUi->post([&seq, calls] { seq.step(calls); });
  const double ms = seq.all.get_future().get();
  drainUi();
  return ms;
}

// simdjson On-Demand over the whole text, every value read and nothing kept:
// what parsing alone costs with the parser the library reads replies with.
// Like the library, it copies the text into a padded buffer first.
std::size_t visit(simdjson::ondemand::value v) {
  using simdjson::ondemand::json_type;
  std::size_t n = 1;
  switch (v.type().value_unsafe()) {
    case json_type::object:
      for (auto field : v.get_object().value_unsafe()) {
        n += field.unescaped_key().value_unsafe().size();
        n += visit(field.value().value_unsafe());
      }
      break;
    case json_type::array:
      for (auto element : v.get_array().value_unsafe()) n += visit(element.value_unsafe());
      break;
    case json_type::string: n += v.get_string().value_unsafe().size(); break;
    case json_type::number: n += static_cast<std::size_t>(v.get_number().value_unsafe().get_number_type()); break;
    case json_type::boolean: n += v.get_bool().value_unsafe(); break;
    case json_type::null: n += v.is_null().value_unsafe(); break;
  }
  return n;
}

std::size_t simdjsonParseAlone(const std::string& text) {
  static simdjson::ondemand::parser parser;
  static std::string buffer;
  buffer.assign(text);
  buffer.resize(text.size() + simdjson::SIMDJSON_PADDING, ' ');
  auto doc = parser.iterate(buffer.data(), text.size(), buffer.size());
  std::size_t n = 0;
  for (auto field : doc.get_object().value_unsafe()) {
    n += field.unescaped_key().value_unsafe().size();
    n += visit(field.value().value_unsafe());
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  int samples = 1000;
  int rounds = 15;
  // The parts to run: any of "abc" (all by default).
  std::string only = "abc";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--samples") == 0) samples = std::max(10, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
  }
  auto wanted = [&only](char part) { return only.find(part) != std::string::npos; };
  curl_global_init(CURL_GLOBAL_DEFAULT);

  // The baseline posts one pre-signed request over and over, and 64 identical
  // checks at once share the library's millisecond timestamp: to the sandbox
  // both are replays.
  ovsandbox::Sandbox sandbox(ovsandbox::Sandbox::Options{.acceptReplays = true});
  const std::string secret = ovsandbox::randomHex(32);
  sandbox.addClient(kClientId, secret);
  if (!sandbox.start()) {
    std::fprintf(stderr, "cannot start the sandbox\n");
    return 1;
  }

  auto ui = gUi = ov::EventLoopExecutor::create();
  std::thread uiThread([ui] { ui->run(); });
  ov::OvJourney::setUiExecutor(ui);

  // The demo signer, remembering the last request it signed.
  std::mutex signedMu;
  std::optional<ov::OvSignRequest> lastSigned;
  auto demo = ovsandbox::makeDemoSigner(secret);
  ov::OvSigner signer = [&](const ov::OvSignRequest& r, std::stop_token st, auto done) {
    {
      std::lock_guard lock(signedMu);
      lastSigned = r;
    }
    demo(r, st, std::move(done));
  };
  std::promise<bool> configured;
  ui->post([&] {
    auto env = ov::OvEnvironment::local("127.0.0.1:" + std::to_string(sandbox.port()));
    configured.set_value(env && ov::OvJourney::configure(*env, "bench", kClientId, "ovdemo://loan-done", signer, false));
  });
  if (!configured.get_future().get()) {
    std::fprintf(stderr, "cannot configure the library\n");
    return 1;
  }

  const auto holdings = holdings200();
  auto first = checkAndWait(holdings).result;
  if (!first) {
    std::fprintf(stderr, "eligibility failed: %s\n", first.error().message.c_str());
    return 1;
  }
  ov::OvSignRequest presigned = *lastSigned;
  RawPost raw(sandbox.apiBase() + presigned.path(), presigned,
              ovsandbox::hmacSha256Hex(secret, ovsandbox::signingText("POST", presigned.path(), presigned.timestamp(),
                                                                      presigned.body())));
  if (raw.post() != 200) {
    std::fprintf(stderr, "raw POST refused: %s\n", raw.reply().c_str());
    return 1;
  }
  const std::string replyText = raw.reply();

  std::printf("OvJourneySDK API benchmark: sandbox on %s, %zu holdings (%zu-byte body, %zu-byte reply)\n\n",
              sandbox.baseUrl().c_str(), holdings.size(), presigned.body().size(), replyText.size());

  if (wanted('a')) {
    // (a) Interleaved, after a warm-up, so both see the same machine state.
    for (int i = 0; i < 50; ++i) {
      (void)checkAndWait(holdings);
      raw.post();
    }
    std::vector<double> lib, rawT, rawParsed;
    lib.reserve(samples);
    rawT.reserve(samples);
    for (int i = 0; i < samples; ++i) {
      auto r = checkAndWait(holdings);
      auto t1 = Clock::now();
      long st = raw.post();
      auto t2 = Clock::now();
      long st2 = raw.post();
      auto parsed = nlohmann::json::parse(raw.reply(), nullptr, false);
      auto t3 = Clock::now();
      if (!r.result || st != 200 || st2 != 200 || !parsed.is_object()) {
        std::fprintf(stderr, "request failed during (a)\n");
        return 1;
      }
      lib.push_back(r.micros);
      rawT.push_back(Micros(t2 - t1).count());
      rawParsed.push_back(Micros(t3 - t2).count());
    }
    const Stats sl = stats(lib), sr = stats(rawT), srp = stats(rawParsed);
    std::printf("(a) one eligibility check, 200 holdings, %d samples each (microseconds)\n", samples);
    std::printf("    %-34s median %8.1f   p99 %8.1f\n", "library checkEligibility", sl.median, sl.p99);
    std::printf("    %-34s median %8.1f   p99 %8.1f\n", "raw libcurl POST, pre-signed", sr.median, sr.p99);
    std::printf("    %-34s median %8.1f   p99 %8.1f\n", "raw libcurl POST + json::parse", srp.median, srp.p99);
    std::printf("    ratio library/raw                  median %8.3f   p99 %8.3f   (target median <= 1.10)\n",
                sl.median / sr.median, sl.p99 / sr.p99);
    std::printf("    ratio library/(raw + parse)        median %8.3f   p99 %8.3f\n\n", sl.median / srp.median,
                sl.p99 / srp.p99);

  }
  if (wanted('b')) {
    // (b) Whole batches, median over rounds.
    auto batch = [&](const char* label) {
      std::vector<double> conc, seq;
      (void)runConcurrent(holdings, 64);  // opens the connections once
      for (int r = 0; r < rounds; ++r) {
        seq.push_back(runSequential(holdings, 64));
        conc.push_back(runConcurrent(holdings, 64));
      }
      const Stats sc = stats(conc), ss = stats(seq);
      std::printf("    %-22s 64 sequential %9.1f ms   64 concurrent %8.1f ms   speed-up %6.1fx\n", label, ss.median,
                  sc.median, ss.median / sc.median);
    };
    std::printf("(b) 64 checks, 200 holdings each, median of %d rounds (target speed-up >= 8x)\n", rounds);
    batch("no added latency");
    sandbox.setFault(ovsandbox::Endpoint::Eligibility, ovsandbox::Fault::slow(std::chrono::milliseconds(20)));
    batch("lender latency 20 ms");
    sandbox.clearFaults();
    std::printf("\n");

  }
  std::size_t sink = 0;
  if (wanted('c')) {
    // (c) Reply reading only, no network; the four interleaved.
    std::vector<double> parseOnly, simdOnly, readRecord, readTree;
    for (int i = 0; i < samples + 50; ++i) {
      auto t0 = Clock::now();
      auto parsed = nlohmann::json::parse(replyText);
      auto t1 = Clock::now();
      sink += simdjsonParseAlone(replyText);
      auto t2 = Clock::now();
      auto record = ov::readEligibilityReply(200, replyText);
      auto t3 = Clock::now();
      auto judged = ov::judgeReply(200, replyText);
      ov::OvEligibility e(judged.value());
      auto t4 = Clock::now();
      if (!record || !(record.value() == e)) {
        std::fprintf(stderr, "the two readers disagree\n");
        return 1;
      }
      sink += parsed.size() + e.securities().size();
      if (i >= 50) {
        parseOnly.push_back(Micros(t1 - t0).count());
        simdOnly.push_back(Micros(t2 - t1).count());
        readRecord.push_back(Micros(t3 - t2).count());
        readTree.push_back(Micros(t4 - t3).count());
      }
    }
    const Stats sp = stats(parseOnly), ss = stats(simdOnly), sv = stats(readRecord), st = stats(readTree);
    std::printf("(c) reading a 200-security reply, %d samples each (microseconds)\n", samples);
    std::printf("    %-34s median %8.1f   p99 %8.1f\n", "nlohmann::json::parse alone", sp.median, sp.p99);
    std::printf("    %-34s median %8.1f   p99 %8.1f\n", "simdjson parse alone (all values)", ss.median, ss.p99);
    std::printf("    %-34s median %8.1f   p99 %8.1f\n", "record: envelope + OvEligibility", sv.median, sv.p99);
    std::printf("    %-34s median %8.1f   p99 %8.1f\n", "former tree reader (judge + record)", st.median, st.p99);
    std::printf("    ratio record/simdjson parse        median %8.3f   p99 %8.3f   (target <= 1.3)\n",
                sv.median / ss.median, sv.p99 / ss.p99);
    std::printf("    ratio nlohmann parse/record        median %8.3f   p99 %8.3f   (target >= 5)\n",
                sp.median / sv.median, sp.p99 / sv.p99);
    std::printf("    ratio tree reader/record           median %8.3f   p99 %8.3f\n", st.median / sv.median,
                st.p99 / sv.p99);
    if (sink == 0) std::printf("(nothing read)\n");

  }
  // Where the library's own time goes on the request side, for context.
  const auto body = nlohmann::json::parse(presigned.body());
  std::vector<std::pair<std::string, std::string>> typed;
  for (const auto& item : body["securities"]) typed.emplace_back(item["isin"], item["quantity"]);
  if (ov::writeSecuritiesBody(typed).value() != ov::writeCanonicalJson(body).value()) {
    std::fprintf(stderr, "the two body writers disagree\n");
    return 1;
  }
  std::vector<double> write, writeTree, sign;
  for (int i = 0; i < samples + 50; ++i) {
    auto tt = Clock::now();
    auto treeText = ov::writeCanonicalJson(body);
    auto t0 = Clock::now();
    auto text = ov::writeSecuritiesBody(typed);
    auto t1 = Clock::now();
    sink += treeText.value().size();
    auto mac = ovsandbox::hmacSha256Hex(secret, ovsandbox::signingText("POST", presigned.path(),
                                                                       presigned.timestamp(), text.value()));
    auto t2 = Clock::now();
    sink += mac.size();
    if (i >= 50) {
      writeTree.push_back(Micros(t0 - tt).count());
      write.push_back(Micros(t1 - t0).count());
      sign.push_back(Micros(t2 - t1).count());
    }
  }
  // One thread hand-over: post to the UI thread and be woken from it (two
  // wake-ups). A library call makes four or five such hand-overs.
  std::vector<double> hop;
  for (int i = 0; i < samples + 50; ++i) {
    auto t0 = Clock::now();
    drainUi();
    auto t1 = Clock::now();
    if (i >= 50) hop.push_back(Micros(t1 - t0).count());
  }
  const Stats sw = stats(write), swt = stats(writeTree), sg = stats(sign), sh = stats(hop);
  std::printf("\n    request side, for context (microseconds)\n");
  std::printf("    %-34s median %8.1f   p99 %8.1f\n", "body of 200 holdings, written direct", sw.median, sw.p99);
  std::printf("    %-34s median %8.1f   p99 %8.1f\n", "same body from a tree (former way)", swt.median, swt.p99);
  std::printf("    %-34s median %8.1f   p99 %8.1f\n", "demo signer (HMAC-SHA256)", sg.median, sg.p99);
  std::printf("    %-34s median %8.1f   p99 %8.1f\n", "post to UI thread and back", sh.median, sh.p99);

  ui->stop();
  uiThread.join();
  ov::OvJourney::setUiExecutor(nullptr);
  sandbox.stop();
  curl_global_cleanup();
  return 0;
}
