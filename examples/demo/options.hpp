#pragma once
// Acme Invest's command line.

#include <optional>
#include <string>

namespace acme {

struct Options {
  // "local:HOST[:PORT]" of a separately started `ovjourney sandbox`; absent:
  // a development lender started in-process on a free loopback port.
  std::optional<std::string> env;
  std::optional<std::string> secretFile;
  // A self-running journey of the in-process lender ("happy", "session-expired", ...).
  std::optional<std::string> scenario;
  // Drive the whole flow through the app's own widgets and quit.
  bool selfDrive = false;
  std::optional<std::string> screenshotDir;
  // The app's settings file (holds the pending-journey mark).
  std::optional<std::string> settingsPath;
  std::string customerRef = "acme-1042";
  int timeoutSeconds = 180;
  bool debug = false;
  bool help = false;
};

// Bad command-line input: one line on stderr, exit status 2.
struct UsageError {
  std::string message;
};

Options parseOptions(int argc, char** argv);
const char* usageText();

}  // namespace acme
