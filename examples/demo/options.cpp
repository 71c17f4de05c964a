/*
 * Turns the command line into an Options value in one pass from left to right, and holds the usage
 * text. Bad input is thrown as UsageError. Options that need or exclude one another are checked
 * only after the loop, so their order on the command line doesn't matter, and a repeated option
 * replaces the earlier value.
 */
#include "options.hpp"

#include <charconv>
#include <string_view>

#include <ovjourney_sandbox/web_journey.hpp>

namespace acme {

const char* usageText() {
  return "usage: ovjourney-demo [--env local:HOST:PORT --secret-file FILE] [--scenario NAME]\n"
         "                      [--self-drive] [--screenshot-dir DIR] [--settings FILE]\n"
         "                      [--customer-ref REF] [--timeout SECONDS] [--debug]\n"
         "\n"
         "Without --env a development lender runs inside the app on a free loopback port\n"
         "with a fresh random secret. --scenario makes its journey pages run by themselves\n"
         "(happy, session-expired, camera, exit-from-page, ...; default: manual, or happy\n"
         "with --self-drive). --self-drive runs the whole partner flow through the app's own\n"
         "widgets (under Xvfb when there is no display), prints every step and saves a\n"
         "screenshot of each screen.\n"
         "\n"
         "Requests are signed by Acme's server, the SDK's example signing backend\n"
         "(ovjourney-signing-backend), started beside the app for this run's customer; it\n"
         "reads the secret of a separately started lender from --secret-file or\n"
         "OVJOURNEY_SECRET.\n";
}

Options parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves i onto the value, so the loop doesn't read it again as an option. Whatever comes next
    // is taken: "--scenario --debug" makes "--debug" the scenario, which the check below then
    // refuses.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError{a + " needs a value"};
      return argv[++i];
    };
    if (a == "--env") {
      o.env = value();
      // rfind from position 0 can match only at the start, so this is a prefix test. The prefix
      // has 6 characters, so a bare "local:" is refused; judging the address itself is left to
      // DevLender::open.
      if (o.env->rfind("local:", 0) != 0 || o.env->size() <= 6) {
        throw UsageError{"--env takes local:HOST:PORT (a separately started `ovjourney sandbox`)"};
      }
    } else if (a == "--secret-file") {
      o.secretFile = value();
    } else if (a == "--scenario") {
      o.scenario = value();
      if (!ovsandbox::WebJourney::isScenario(*o.scenario)) {
        // The names come from the sandbox, so the message follows whatever scenarios it supports.
        std::string names;
        for (const auto& s : ovsandbox::WebJourney::scenarios()) names += (names.empty() ? "" : ", ") + s;
        throw UsageError{"unknown scenario \"" + *o.scenario + "\" (one of: " + names + ")"};
      }
    } else if (a == "--self-drive") {
      o.selfDrive = true;
    } else if (a == "--screenshot-dir") {
      o.screenshotDir = value();
    } else if (a == "--settings") {
      o.settingsPath = value();
    } else if (a == "--customer-ref") {
      o.customerRef = value();
      if (o.customerRef.empty()) throw UsageError{"--customer-ref must not be empty"};
    } else if (a == "--timeout") {
      const std::string v = value();
      int n = 0;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      // The end must reach the last character: "30s" is refused although its 30 parses. Empty
      // text, letters and numbers too large for an int fail through ec.
      if (ec != std::errc{} || end != v.data() + v.size() || n <= 0) {
        throw UsageError{"--timeout takes a whole number of seconds above 0"};
      }
      o.timeoutSeconds = n;
    } else if (a == "--debug") {
      o.debug = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else {
      throw UsageError{"unknown option " + a};
    }
  }
  if (o.scenario && o.env) {
    throw UsageError{"--scenario runs the in-process lender; start `ovjourney sandbox --scenario` instead with --env"};
  }
  // The in-process lender generates its own secret, so a file would go unused.
  if (o.secretFile && !o.env) throw UsageError{"--secret-file goes with --env"};
  return o;
}

}  // namespace acme
