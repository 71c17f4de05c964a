#pragma once
// Command-line options shared by the API commands.

#include <optional>
#include <string>
#include <vector>

namespace ovcli {

// Bad command-line input: reported as one usage line on stderr, exit 2.
struct UsageError {
  std::string message;
};

struct Options {
  // Global.
  std::optional<std::string> env;  // absent: a sandbox started in-process
  std::string clientId = "ovjourney-cli";
  std::optional<std::string> secretFile;
  std::string returnUrl = "ovdemo://loan-done";
  bool debug = false;
  // Customer.
  std::optional<std::string> partnerId;
  std::optional<std::string> customerRef;
  std::optional<std::string> mobile;
  std::optional<std::string> email;
  std::optional<std::string> pan;
  std::optional<std::string> boid;
  // Per command.
  std::optional<std::string> holdingsFile;
  std::optional<double> amountRupees;
  std::optional<int> port;
};

// A --pace value: milliseconds a self-running page waits before moving on.
int parsePace(const std::string& text);

// Which options a command accepts beyond the global ones.
struct Accepts {
  bool customer = false;
  bool holdings = false;
  bool amount = false;
  bool port = false;
  bool env = true;  // the sandbox is the lender; it goes nowhere else
};

// Parses argv[first..argc). Throws UsageError on unknown or malformed options.
Options parseOptions(int argc, char** argv, int first, const Accepts& accepts);

// The environment named by --env: "prod", "uat", "dev" or "local:HOST[:PORT]".
struct EnvChoice {
  enum class Kind { prod, uat, dev, local } kind;
  std::string host;  // for local, HOST[:PORT]
};
EnvChoice parseEnv(const std::string& text);

// The signing secret from --secret-file or OVJOURNEY_SECRET; a usage error when
// neither gives one.
std::string givenSecret(const Options& o);
// For a sandbox started in-process: the given secret, else a fresh random one.
std::string givenOrRandomSecret(const Options& o);

}  // namespace ovcli
