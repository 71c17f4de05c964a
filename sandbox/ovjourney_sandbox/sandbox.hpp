#pragma once
// NOT FOR PRODUCTION. A local stand-in for the lender, for development, the
// host app's own integration tests, the command-line tool and the demo. It
// serves the three signed JSON endpoints over loopback HTTP with the lender's
// reply envelope, checks request signatures, and can be told to misbehave
// (slow, 5xx, non-JSON, refusals, dropped connections) so that every failure
// path of a client can be reached for real. Its data are samples; it keeps
// everything in memory and trusts its loopback callers.
//
// Not part of the library: the library never depends on it. Installed as the
// optional package component OvJourneySDK::sandbox.
//
//   ovsandbox::Sandbox sandbox;                      // 127.0.0.1, a free port
//   sandbox.addClient("my-client", secret, "myapp://loan-done");
//   ovsandbox::WebJourney journey({.scenario = "happy", .autoAdvance = true});
//   journey.install(sandbox);                        // the journey's pages too
//   if (!sandbox.start()) fail(sandbox.startError());
//   ov::OvJourney::configure(*ov::OvEnvironment::local("127.0.0.1:" + std::to_string(sandbox.port())),
//                            "My app", "my-client", "myapp://loan-done",
//                            ovsandbox::makeDemoSigner(secret), false);

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace ovsandbox {

enum class Endpoint { Eligibility, SignIn, CustomerDetails };

// The path of each endpoint below the API base, as it is signed.
const char* endpointPath(Endpoint e);

// How the sandbox misbehaves for a request. A fault replaces the lender's
// answer entirely; it is applied after the request is recorded and before the
// signature is checked, like a failing gateway in front of the service.
struct Fault {
  std::chrono::milliseconds delay{0};   // wait this long first (then answer normally unless more is set)
  std::optional<int> status;            // answer with this status ...
  std::string body;                     // ... and this body
  std::string contentType = "application/json";
  bool drop = false;                    // send headers, then close the connection mid-body
  // When the fault applies: requests to go through unharmed first, then at
  // most `times` faulty answers (absent: every one after), then normal
  // answers again. Counted from when the fault is set.
  std::size_t passFirst = 0;
  std::optional<std::size_t> times;

  // Waits `d`, then answers normally.
  static Fault slow(std::chrono::milliseconds d);
  // `status` with a failure envelope carrying `message`.
  static Fault envelopeError(int status, const std::string& message);
  // `status` with an HTML page and no envelope (a proxy's error page).
  static Fault htmlError(int status);
  // 200 with a body that is not JSON.
  static Fault notJson();
  // `status` with {"isSuccess": false, "message": ..., "fieldErrors": [...]};
  // each pair is (fieldName, errorMessage).
  static Fault refused(int status, const std::string& message,
                       const std::vector<std::pair<std::string, std::string>>& fieldErrors);
  // Any status and raw body.
  static Fault raw(int status, std::string body, std::string contentType = "application/json");
  // Headers go out, then the connection is closed before the body.
  static Fault dropConnection();
  // The loan details screen's refresh failing after a good first load: the
  // first request succeeds, the next one gets a 503, later ones succeed.
  static Fault refreshFailsOnce();
};

// One request as it arrived, byte for byte.
struct RecordedRequest {
  std::string method;
  std::string path;  // full path, API base included
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // First header of that name (case-insensitive), if any.
  std::optional<std::string> header(const std::string& name) const;
};

// What a one-time sign-in code stands for.
struct SignInGrant {
  std::string partnerId;    // "ExternalPartnerId"
  std::string customerRef;  // "ExternalCustomerRef"
  std::optional<std::int64_t> loanAmountRupees;
  nlohmann::json payload;   // the whole "Sso" object as received
  std::string clientId;     // the client that asked for the link ("X-Client-Id")
};

// A customer as the sandbox keys it: partner-side ids.
struct CustomerKey {
  std::string partnerId;
  std::string customerRef;
  friend auto operator<=>(const CustomerKey&, const CustomerKey&) = default;
};

// One security the sandbox knows.
struct CatalogueEntry {
  std::string isin;
  std::string name;
  bool eligible;
  std::int64_t haircutBps;          // applied when eligible
  std::int64_t navPaise;            // price of one unit
  std::vector<std::string> reasons; // why not, when not eligible
};

class Sandbox {
 public:
  struct Options {
    std::string host = "127.0.0.1";
    int port = 0;                        // 0: a free port
    std::string apiBasePath = "/core";   // the API base's own path
    // Connections served at once. Each keep-alive connection holds a worker,
    // so this bounds concurrent clients.
    std::size_t threads = 96;
    std::chrono::seconds maxClockSkew{300};
    // An authentic request is accepted once: the same client, timestamp and
    // signature again within maxClockSkew is refused (401) as a replay. At
    // most this many are remembered; past it the oldest are forgotten first.
    std::size_t maxRememberedRequests = 1u << 16;
    // For benchmarks only: accept replays. The library stamps requests to the
    // millisecond, so identical requests sent at once are replays to a server.
    bool acceptReplays = false;
    // The sandbox's clock, for the timestamp check and code expiry.
    std::function<std::chrono::system_clock::time_point()> now;
    std::chrono::seconds codeLifetime{300};
    // Limits that keep one client from holding the sandbox. They are checked
    // on each request before any of it is read: a body announced longer than
    // maxBodyBytes is answered 413, one without a length (chunked) 411, a
    // header block past maxHeaderBytes or maxHeaderCount lines 431, and a
    // request whose head (and small body) has not arrived within
    // requestTimeout of its first byte 408; the connection is then closed.
    // Every read and write waits at most ioTimeout; an idle keep-alive
    // connection is closed after keepAliveTimeout, and any after
    // keepAliveMaxCount requests.
    std::size_t maxBodyBytes = 1u << 20;
    std::size_t maxHeaderBytes = 32u << 10;
    std::size_t maxHeaderCount = 100;
    std::chrono::milliseconds requestTimeout{5000};
    std::chrono::seconds ioTimeout{5};
    std::chrono::seconds keepAliveTimeout{5};
    std::size_t keepAliveMaxCount = 1000;
    // Where the loans journeys book are kept across restarts: read by
    // start() (a missing file is an empty one), rewritten whole after each
    // booking, readable by its owner only. Absent: memory only.
    std::optional<std::string> stateFile;
  };

  Sandbox();
  explicit Sandbox(Options options);
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Binds and starts serving in a thread of its own. False when the port
  // cannot be bound, also when another server already listens on it;
  // startError() then says why.
  bool start();
  std::string startError() const;
  // Stops serving and waits for the serving thread; slow replies are cut short.
  void stop();
  bool running() const;
  // Waits up to `d`; true as soon as the sandbox is stopping. For routes that
  // hold a reply open, so that stop() does not wait for them.
  bool waitForStop(std::chrono::milliseconds d);

  int port() const { return port_; }
  std::string baseUrl() const;   // "http://127.0.0.1:PORT"
  std::string apiBase() const;   // baseUrl() + the API base path

  // The underlying server, for routes other than the API (the web journey's
  // pages). Add routes before start().
  httplib::Server& server();
  void addRoutes(const std::function<void(httplib::Server&, Sandbox&)>& install);

  // Answers one API request as the routes do (fault, signature check, then
  // the endpoint), without a socket: for fuzzing the request handling.
  void handleRequest(Endpoint endpoint, const httplib::Request& request, httplib::Response& response);

  // Clients the sandbox accepts. The secret is the caller's; none is built in.
  // `returnUrl` is the app return link the client registered: the web
  // journey of a sign-in link this client asked for ends there.
  void addClient(const std::string& clientId, const std::string& secret,
                 std::optional<std::string> returnUrl = std::nullopt);
  // The return link registered for `clientId`, if any.
  std::optional<std::string> returnUrl(const std::string& clientId) const;
  void removeClient(const std::string& clientId);

  // Faults: for every endpoint, or for one. A per-endpoint fault wins.
  void setFault(const Fault& fault);
  void setFault(Endpoint endpoint, const Fault& fault);
  void clearFaults();

  // The last request that reached an API endpoint, and how many did.
  std::optional<RecordedRequest> lastRequest() const;
  std::size_t requestCount() const;
  std::size_t requestCount(Endpoint endpoint) const;
  // Authentic requests remembered to refuse their replays.
  std::size_t rememberedRequests() const;

  // One-time sign-in codes. consumeCode gives the grant once, and nothing for
  // an unknown, used or expired code.
  std::string issueCode(SignInGrant grant);
  std::optional<SignInGrant> consumeCode(const std::string& code);

  // Loan records by customer; a customer without one has no loan ("data" {}).
  void setLoan(const CustomerKey& customer, nlohmann::json loanData);
  void removeLoan(const CustomerKey& customer);

  // A journey that ended: `customer` gets a live loan with `sanctionedPaise`
  // as its limit, nothing withdrawn yet, under ids of its own. The first
  // booking of a fresh sandbox gets APP-20417 and OSL000123, each later one
  // the next numbers.
  struct Booking {
    std::string applicationId;
    std::string loanAccountNumber;
  };
  Booking bookLoan(const CustomerKey& customer, std::int64_t sanctionedPaise);
  // Booked loans kept (and written to the state file); past it the oldest go.
  static constexpr std::size_t kMaxBookedLoans = 1000;

  // The securities the eligibility check knows; others are refused.
  static const std::vector<CatalogueEntry>& catalogue();
  // Smallest borrowing power the lender offers a loan for.
  static constexpr std::int64_t kMinimumLoanPaise = 1'000'000;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

// The sample customers every sandbox starts with (partner "ovdemo").
inline const CustomerKey kLiveLoanCustomer{"ovdemo", "cust-live"};  // drawn, money on its way
inline const CustomerKey kApplyingCustomer{"ovdemo", "cust-applying"};  // not live, on step "set-limit"
inline const CustomerKey kNewCustomer{"ovdemo", "cust-new"};  // no loan at all
// Loans for each branch of the loan details screen.
inline const CustomerKey kUndrawnCustomer{"ovdemo", "cust-undrawn"};  // live, nothing withdrawn yet
inline const CustomerKey kDisbursingCustomer{"ovdemo", "cust-disbursing"};  // live, first withdrawal on its way
inline const CustomerKey kNoDrawingPowerCustomer{"ovdemo", "cust-no-drawing-power"};  // live, drawing power 0
inline const CustomerKey kNoRateCustomer{"ovdemo", "cust-no-rate"};  // live, no interest rate reported
inline const CustomerKey kReviewCustomer{"ovdemo", "cust-in-review"};  // not live, no current step

// The sample customers with a loan record, and what each shows.
struct SampleLoan {
  CustomerKey customer;
  const char* description;
};
const std::vector<SampleLoan>& sampleLoans();

}  // namespace ovsandbox
