#pragma once
// The lender's web journey as the sandbox serves it: the sign-in page "/sso",
// the step pages under "/loan-process/", the login page, and a page on a
// second loopback origin. Pages can be clicked through by a person; with
// auto-advance on they move on by themselves, so tests and demos need no
// clicking. A scenario makes the journey misbehave in one particular way:
// "login-redirect" answers a step with a 302 to "/login", "login-script" has a
// page send the customer to "/login" itself (both resume, after the fresh
// sign-in, at the step the customer was going to, not the one they were on);
// "attachment" offers a document as a download on a step page.

#include <cstdint>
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
    // Where the last page sends the customer: the partner app's return URL.
    std::string returnUrl = "ovjdemo://journey-done";
    std::string scenario = "happy";
    bool autoAdvance = false;
    // Pause before an auto-advancing page moves on.
    int autoDelayMs = 150;
  };

  // What the last page reports; the return URL carries status and lan.
  static constexpr const char* kApplicationId = "APP-20417";
  static constexpr const char* kLoanAccountNumber = "OSL000123";
  static constexpr const char* kStatus = "live";
  // A document the journey offers as a download (Content-Disposition: attachment).
  static constexpr const char* kAttachmentPath = "/documents/sanction-letter.pdf";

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

  // Starts a new run: the scenario's faults are armed afresh and the journey
  // starts at its first step. Unknown names are refused.
  bool setScenario(const std::string& name, bool autoAdvance);
  void setReturnUrl(const std::string& url);

  std::string scenario() const;
  // Sign-ins accepted and refused in this run.
  int signInsAccepted() const;
  int signInsRefused() const;
  // Times the attachment was requested in this run.
  int attachmentsServed() const;

 private:
  struct Run {
    std::string scenario;
    bool autoAdvance = false;
    int deadLinksLeft = 0;      // sign-ins answered with the dead-link page
    int loginRedirectsLeft = 0; // step requests sent to "/login"
    int expiriesLeft = 0;       // pages that post "session.expired"
    int loadFailuresLeft = 0;   // sign-ins sent to a port nobody listens on
    std::string resumeStep;     // where a sign-in continues
    int accepted = 0;
    int refused = 0;
    int attachmentsServed = 0;
  };
  // Fault counters that are large enough never run out in one journey.
  static constexpr int kAlways = 1'000'000;
  static Run armed(const std::string& scenario, bool autoAdvance);

  void handleSignIn(const httplib::Request& req, httplib::Response& res, Sandbox& sandbox);
  void handleStep(const httplib::Request& req, httplib::Response& res, const std::string& step);

  bool hasSession(const httplib::Request& req) const;

  mutable std::mutex mutex_;
  Options options_;
  Run run_;
  std::vector<std::string> sessions_;
};

}  // namespace ovsandbox
