// ovjourney: the library from the command line. Each subcommand is one row of
// the table below.

#include <cstring>
#include <iostream>
#include <string_view>

#include <ovjourney/version.hpp>

#include "commands.hpp"
#include "options.hpp"
#ifdef OVJ_HAVE_PREVIEW
#include "preview.hpp"
#endif
#ifdef OVJ_HAVE_JOURNEY
#include "journey_cmd.hpp"
#endif

namespace {

// One subcommand, holding what is needed to find it, explain it and run it.
struct Command {
  const char* name;
  // Begins with the command's own name, because the printing code puts only "ovjourney " in front
  // of it.
  const char* usage;
  // Every option it takes, one a line, for --help.
  const char* options;
  // Gets the command name as argv[0] and returns the process exit status. It may throw
  // ovcli::UsageError, which main turns into a message and status 2.
  int (*run)(int argc, char** argv);
};

// A macro rather than a constant, because adjacent string literals join at compile time. That lets
// a row of the constexpr table splice this block between its own lines and still hold a single
// const char*. Each line must keep its closing newline, or the next option would run on behind it.
#define OVJ_GLOBAL_OPTIONS                                                                   \
  "  --env prod|uat|dev|local:HOST[:PORT]  the lender (default: a sandbox in this process)\n" \
  "  --client-id ID                        the client id requests are signed as (default ovjourney-cli)\n" \
  "  --secret-file FILE                    the signing secret (or the environment's OVJOURNEY_SECRET)\n" \
  "  --return-url URL                      the app return link (default ovdemo://loan-done)\n" \
  "  --debug                               the library's debug log\n"
// The customer block for link, loan and journey, kept in one place so that their help stays alike.
// The two options marked as required here are the ones without square brackets in
// OVJ_CUSTOMER_USAGE.
#define OVJ_CUSTOMER_OPTIONS                                             \
  "  --partner-id ID                       the customer's partner id (required)\n" \
  "  --customer-ref REF                    the customer's ref at the partner (required)\n" \
  "  --mobile M                            mobile number\n"                          \
  "  --email E                             e-mail address\n"                         \
  "  --pan P                               PAN\n"                                    \
  "  --boid B                              depository account (BO id)\n"
// The one-line forms of the two blocks above. An option added to a block has to be added here as
// well, since nothing ties them together.
#define OVJ_GLOBAL_USAGE "[--env ENV] [--client-id ID] [--secret-file FILE] [--return-url URL] [--debug]"
#define OVJ_CUSTOMER_USAGE "--partner-id ID --customer-ref REF [--mobile M] [--email E] [--pan P] [--boid B]"

// Both the dispatcher and the general help walk this table, so a new row is enough to make a
// command callable and listed. Row order is the order in the help. The last two rows exist only
// when the build defines their macros, matching the includes at the top; without them the name is
// reported as an unknown command.
constexpr Command kCommands[] = {
    {"sandbox",
     "sandbox [--port N] [--client-id ID] [--return-url URL] [--secret-file FILE] [--clients FILE] "
     "[--scenario NAME] [--pace MS] [--hostile-frames] [--state-file FILE] [--debug]",
     "  --port N                              the loopback port (0 or none: a free one)\n"
     "  --client-id ID                        a client to accept (default ovjourney-cli)\n"
     "  --return-url URL                      that client's app return link (default ovdemo://loan-done)\n"
     "  --secret-file FILE                    the secret every client signs with (or OVJOURNEY_SECRET)\n"
     "  --clients FILE                        more clients, one a line: CLIENT_ID RETURN_URL\n"
     "  --scenario NAME                       journeys run this scenario by themselves\n"
     "  --pace MS                             pause before each self-running page moves on (default 150)\n"
     "  --hostile-frames                      every journey page embeds hostile frames\n"
     "  --state-file FILE                     keep the loans journeys book in FILE across restarts\n"
     "  --debug                               accepted; the sandbox logs to stderr anyway\n",
     ovcli::runSandbox},
    {"eligibility", "eligibility --holdings FILE " OVJ_GLOBAL_USAGE,
     "  --holdings FILE                       CSV lines isin,quantity or a JSON array of {isin, quantity}\n"
     OVJ_GLOBAL_OPTIONS,
     ovcli::runEligibility},
    {"link", "link " OVJ_CUSTOMER_USAGE " [--amount RUPEES] " OVJ_GLOBAL_USAGE,
     OVJ_CUSTOMER_OPTIONS "  --amount RUPEES                       the loan amount asked for\n" OVJ_GLOBAL_OPTIONS,
     ovcli::runLink},
    {"loan", "loan " OVJ_CUSTOMER_USAGE " [--show [--screenshot FILE.png] [--fail-refresh]] " OVJ_GLOBAL_USAGE,
     OVJ_CUSTOMER_OPTIONS
     "  --show                                the loan screen in a window\n"
     "  --screenshot FILE.png                 with --show: save the screen once loaded, then close it\n"
     "  --fail-refresh                        with --show: the second fetch fails once\n" OVJ_GLOBAL_OPTIONS,
     ovcli::runLoan},
#ifdef OVJ_HAVE_JOURNEY
    {"journey",
     "journey " OVJ_CUSTOMER_USAGE " [--amount RUPEES] [--scenario NAME] [--pace MS] [--resume] "
     "[--screenshot-dir DIR] [--close-after-failure] [--hostile-frames] " OVJ_GLOBAL_USAGE,
     OVJ_CUSTOMER_OPTIONS
     "  --amount RUPEES                       the loan amount asked for\n"
     "  --scenario NAME                       the in-process sandbox runs this scenario by itself\n"
     "  --pace MS                             pause before each self-running page moves on (default 150)\n"
     "  --resume                              continue the pending journey (resumePending)\n"
     "  --screenshot-dir DIR                  a PNG at each phase change\n"
     "  --close-after-failure                 close the window a second after a failure\n"
     "  --hostile-frames                      every journey page embeds hostile frames\n" OVJ_GLOBAL_OPTIONS,
     ovcli::runJourney},
#endif
#ifdef OVJ_HAVE_PREVIEW
    // Prints its own help.
    {"preview", "preview SCREEN --out FILE.png [options]", nullptr, runPreview},
#endif
};

// Starts at 1 because argv[0] is the command's name. The whole line is searched, so help is given
// wherever the word stands, before the command runs and can complain about a required option.
bool asksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") return true;
  }
  return false;
}

// Takes the stream from its caller, and lists only the commands that were compiled in.
void printUsage(std::ostream& out) {
  out << "usage: ovjourney COMMAND [options] | ovjourney --version | ovjourney COMMAND --help\n";
  for (const auto& c : kCommands) out << "  ovjourney " << c.usage << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "ovjourney: missing command (try ovjourney --help)" << std::endl;
    return 2;
  }
  // A view into argv, which lives as long as the process, so nothing is copied.
  const std::string_view name = argv[1];
  if (name == "--version") {
    std::cout << "ovjourney " << ov::version() << std::endl;
    return 0;
  }
  if (name == "--help" || name == "-h" || name == "help") {
    printUsage(std::cout);
    return 0;
  }
  for (const auto& c : kCommands) {
    if (name != c.name) continue;
    // A row with null options is passed by, so its --help reaches the command itself. The others
    // are answered here and their run function is not called.
    if (c.options && asksForHelp(argc - 1, argv + 1)) {
      std::cout << "usage: ovjourney " << c.usage << "\n" << c.options;
      return 0;
    }
    try {
      // Drops the program name, so the command sees its own name first. With ovjourney link
      // --amount 500, argc is 4 here and the command gets 3 words: link, --amount and 500.
      return c.run(argc - 1, argv + 1);
    } catch (const ovcli::UsageError& e) {
      // Only usage errors are handled here; the row's name and usage are added so that the thrower
      // needs to give just the reason.
      std::cerr << "ovjourney " << c.name << ": " << e.message << " (usage: ovjourney " << c.usage << ")"
                << std::endl;
      return 2;
    }
  }
  // Reached only when no row matched, since each matching row returns from inside the loop.
  std::cerr << "ovjourney: unknown command \"" << name << "\" (try ovjourney --help)" << std::endl;
  return 2;
}
