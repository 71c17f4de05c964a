// ovjourney-signing-backend: an example of the partner's own signing service,
// the one place that holds the client secret (see README, "Signing in
// production"). It serves POST /sign on 127.0.0.1 and prints its URL.
//
//   ovjourney-signing-backend --secret-file ~/.ovj-secret --session demo-token=ovdemo:cust-live
//
// The secret comes from --secret-file (a regular file only its owner can read
// or write, at most 4 KB) or OVJOURNEY_SECRET, never from the command line.

#include <signal.h>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include <ovjourney_sandbox/signing.hpp>

#include "signing_backend.hpp"

namespace {

constexpr const char* kUsage =
    "usage: ovjourney-signing-backend --session TOKEN=PARTNER:CUSTOMER [--session ...]\n"
    "                                 [--secret-file FILE] [--port N] [--requests-per-minute N]\n";

bool parseCount(std::string_view text, int& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size() && out >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  signing_backend::Options options;
  std::optional<std::string> secretFile;
  auto usage = [](const std::string& why) {
    std::cerr << "ovjourney-signing-backend: " << why << "\n" << kUsage;
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (i + 1 >= argc) return usage(std::string(arg) + " needs a value");
    const std::string value = argv[++i];
    if (arg == "--session") {
      // A toy session table: TOKEN=PARTNER:CUSTOMER.
      const auto eq = value.find('=');
      const auto colon = value.find(':', eq == std::string::npos ? 0 : eq);
      if (eq == 0 || eq == std::string::npos || colon == std::string::npos || colon == eq + 1 ||
          colon + 1 == value.size()) {
        return usage("--session takes TOKEN=PARTNER:CUSTOMER");
      }
      options.sessions[value.substr(0, eq)] = {value.substr(eq + 1, colon - eq - 1), value.substr(colon + 1)};
    } else if (arg == "--secret-file") {
      secretFile = value;
    } else if (arg == "--port") {
      if (!parseCount(value, options.port) || options.port > 65535) return usage("--port takes 0 to 65535");
    } else if (arg == "--requests-per-minute") {
      int n = 0;
      if (!parseCount(value, n) || n == 0) return usage("--requests-per-minute takes a number above 0");
      options.requestsPerMinute = static_cast<std::size_t>(n);
    } else {
      return usage("unknown option " + std::string(arg));
    }
  }
  if (options.sessions.empty()) return usage("give at least one --session");

  auto secret = ovsandbox::loadSecret(secretFile);
  if (!secret.secret) {
    std::cerr << "ovjourney-signing-backend: " << secret.error << std::endl;
    return 1;
  }
  options.secret = std::move(*secret.secret);

  // Blocked before the server's threads start, so that only sigwait sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  signing_backend::Server server(std::move(options));
  if (!server.start()) {
    std::cerr << "ovjourney-signing-backend: " << server.startError() << std::endl;
    return 1;
  }
  std::cout << server.url() << std::endl;
  int signal = 0;
  sigwait(&stopSignals, &signal);
  server.stop();
  return 0;
}
