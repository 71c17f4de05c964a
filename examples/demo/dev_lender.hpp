#pragma once
// The lender Acme Invest talks to in this run: by default a development
// lender (the SDK's sandbox) started inside the app on a free loopback port,
// or a separately started `ovjourney sandbox` named with --env.

#include <memory>
#include <optional>
#include <string>

#include <ovjourney/ov_environment.hpp>

namespace ovsandbox {
class Sandbox;
class WebJourney;
}  // namespace ovsandbox

namespace acme {

struct Options;

class DevLender {
 public:
  // Starts the in-process lender, or names the one given with --env. Throws
  // std::runtime_error with a sentence for the user when that fails.
  static std::unique_ptr<DevLender> open(const Options& options, const std::string& clientId,
                                         const std::string& returnUrl);
  ~DevLender();

  const ov::OvEnvironment& environment() const { return environment_; }
  // The client secret of the in-process lender, made fresh for this run, for
  // Acme's server. Empty for a separately started lender: Acme's server reads
  // that one from --secret-file or OVJOURNEY_SECRET itself.
  const std::string& secret() const { return secret_; }
  bool inProcess() const { return sandbox_ != nullptr; }
  std::string description() const;
  std::string scenario() const { return scenario_; }

  // Eligibility replies take this long, like a real network (in-process only).
  void setEligibilityLatency(int milliseconds);
  // What the lender's own systems do once a journey has completed: the
  // customer now has a live loan with that account number (in-process only).
  void bookLoan(const std::string& partnerId, const std::string& customerRef, const std::string& lan);

 private:
  explicit DevLender(ov::OvEnvironment environment);
  ov::OvEnvironment environment_;
  std::string secret_;
  std::string scenario_;
  std::unique_ptr<ovsandbox::Sandbox> sandbox_;
  std::unique_ptr<ovsandbox::WebJourney> web_;
};

}  // namespace acme
