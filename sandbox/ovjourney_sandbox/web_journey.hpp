#pragma once
// The lender's web journey as the sandbox serves it: the sign-in page "/sso",
// the step pages under "/loan-process/", the login page, and a page on a
// second loopback origin. Pages can be clicked through by a person; with
// auto-advance on they move on by themselves, so tests and demos need no
// clicking. A scenario makes the journey misbehave in one particular way:
// "login-redirect" answers a step with a 302 to "/login", "login-script" has a
// page send the customer to "/login" itself (both resume, after the fresh
// sign-in, at the step the customer was going to, not the one they were on);
// "attachment" offers a document as a download on a step page;
// "hostile-page" sends "Continue" at "holdings" to another origin's page that
// floods the bridge and tries to forge the return link before it comes back;
// "stalled-sign-in" answers a customer's first sign-in with the start of a
// page and then nothing, holding the connection open.
//
// With hostile frames on, every page with a body also embeds two frames from
// the other origin (one of them sandboxed) that try everything a page can to
// leave the journey, reach the bridge or the customer's devices, and report
// when they have tried.
//
// Each customer (partner id and customer ref of the sign-in link) goes through
// the journey and its scenario on their own: one customer's progress, renewals
// and faults never show in another's. The last page returns to the return link
// of the client that asked for the sign-in link (Sandbox::addClient), or to
// Options::returnUrl when that client registered none. Reaching the last page
// books the loan: the customer's loan record turns live, with the amount the
// sign-in link asked for as its limit (kDefaultLoanRupees when none), under
// ids of that journey's own (Sandbox::bookLoan).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ovjourney_sandbox/sandbox.hpp"

namespace ovsandbox {

class WebJourney {
 public:
  struct Options {
    // Where the last page sends the customer when the client that asked for
    // the sign-in link registered no return link of its own.
    std::string returnUrl = "ovjdemo://journey-done";
    std::string scenario = "happy";
    bool autoAdvance = false;
    // Pause before an auto-advancing page moves on: the pace of the
    // self-running scenarios.
    int autoDelayMs = 150;
    // Embed kHostileFramePath from the other origin at the end of every page.
    bool hostileFrames = false;
  };

  // What the last page reports; the return URL carries status and lan. The
  // ids are those of the first loan a fresh sandbox books; each journey gets
  // its own (lastApplicationId(), lastLoanAccountNumber()).
  static constexpr const char* kApplicationId = "APP-20417";
  static constexpr const char* kLoanAccountNumber = "OSL000123";
  static constexpr const char* kStatus = "live";
  // The limit booked when the sign-in link asked for no amount.
  static constexpr std::int64_t kDefaultLoanRupees = 200'000;
  // A document the journey offers as a download (Content-Disposition: attachment).
  static constexpr const char* kAttachmentPath = "/documents/sanction-letter.pdf";
  // The hostile frame, the request it makes once it has tried everything, and
  // the other origin's hostile page of "hostile-page".
  static constexpr const char* kHostileFramePath = "/embed/hostile";
  static constexpr const char* kHostileFrameDonePath = "/embed/hostile/done";
  static constexpr const char* kHostilePagePath = "/partner/hostile";
  // How long a stalled sign-in holds its connection, unless the sandbox stops.
  static constexpr std::chrono::seconds kStallFor{40};
  static constexpr std::size_t kStalledPageBytes = 8192;

  // The journey's steps in order.
  static const std::vector<std::string>& steps();
  // Every scenario name, for command lines and help texts.
  static const std::vector<std::string>& scenarios();
  static bool isScenario(const std::string& name);

  WebJourney();
  explicit WebJourney(Options options);

  // Adds the journey's routes to `sandbox`; call before it starts. The
  // journey must outlive the sandbox's serving.
  void install(Sandbox& sandbox);

  // Starts a new run: the scenario's faults are armed afresh and every
  // customer's journey starts at its first step. Unknown names are refused.
  bool setScenario(const std::string& name, bool autoAdvance);
  void setReturnUrl(const std::string& url);
  // Hostile frames on every page from now on (Options::hostileFrames).
  void setHostileFrames(bool on);
  bool hostileFrames() const;

  std::string scenario() const;
  // The step a customer's next sign-in continues at, once they have signed in.
  std::optional<std::string> resumeStep(const CustomerKey& customer) const;
  // Sign-ins accepted and refused in this run (all customers).
  int signInsAccepted() const;
  int signInsRefused() const;
  // Times the attachment was requested in this run.
  int attachmentsServed() const;
  // Hostile frames loaded, and those that went through everything they try,
  // in this run.
  int hostileFramesServed() const;
  int hostileFramesDone() const;
  // Times the other origin's hostile page was loaded in this run.
  int hostilePagesServed() const;
  // The ids of the loan the latest journey to reach its last page booked.
  std::optional<std::string> lastApplicationId() const;
  std::optional<std::string> lastLoanAccountNumber() const;

 private:
  // One customer's way through the journey and the scenario's faults.
  struct Progress {
    int deadLinksLeft = 0;      // sign-ins answered with the dead-link page
    int loginRedirectsLeft = 0; // step requests sent to "/login"
    int expiriesLeft = 0;       // pages that post "session.expired"
    int loadFailuresLeft = 0;   // sign-ins sent to a port nobody listens on
    int stallsLeft = 0;         // sign-ins whose page never finishes arriving
    std::string resumeStep;     // where a sign-in continues
  };
  struct Run {
    std::string scenario;
    bool autoAdvance = false;
    std::map<CustomerKey, Progress> customers;
    int accepted = 0;
    int refused = 0;
    int attachmentsServed = 0;
    int hostileFramesServed = 0;
    int hostileFramesDone = 0;
    int hostilePagesServed = 0;
  };
  // A signed-in browser: whose journey it is and where it ends.
  struct Session {
    std::string token;
    CustomerKey customer;
    std::string returnUrl;
    std::optional<std::int64_t> loanAmountRupees;
    // Set once the last page booked the loan, so a reload books nothing more.
    std::optional<Sandbox::Booking> booking;
  };
  // Fault counters that are large enough never run out in one journey.
  static constexpr int kAlways = 1'000'000;
  static Run armed(const std::string& scenario, bool autoAdvance);
  Progress armedProgress() const;
  Progress& progressOf(const CustomerKey& customer);

  void handleSignIn(const httplib::Request& req, httplib::Response& res, Sandbox& sandbox);
  void handleStep(const httplib::Request& req, httplib::Response& res, const std::string& step, Sandbox& sandbox);
  void stallSignIn(const httplib::Request& req, httplib::Response& res, Sandbox& sandbox);

  const Session* sessionOf(const httplib::Request& req) const;
  Session* sessionOf(const httplib::Request& req) {
    return const_cast<Session*>(static_cast<const WebJourney*>(this)->sessionOf(req));
  }
  // The hostile frames for a page served to `req`, or nothing when they are
  // off. Call with mutex_ held.
  std::string hostileTail(const httplib::Request& req, const std::string& returnUrl) const;

  mutable std::mutex mutex_;
  Options options_;
  Run run_;
  std::vector<Session> sessions_;
  std::optional<Sandbox::Booking> lastBooking_;
};

}  // namespace ovsandbox
