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

struct Command {
  const char* name;
  const char* usage;
  int (*run)(int argc, char** argv);
};

constexpr Command kCommands[] = {
    {"sandbox", "sandbox [--port N] [--scenario NAME] [--clients FILE] [--hostile-frames]", ovcli::runSandbox},
    {"eligibility", "eligibility --holdings FILE", ovcli::runEligibility},
    {"link", "link --partner-id ID --customer-ref REF [--mobile M] [--email E] [--pan P] [--boid B] [--amount RUPEES]",
     ovcli::runLink},
    {"loan", "loan --partner-id ID --customer-ref REF [--show [--screenshot FILE.png] [--fail-refresh]]",
     ovcli::runLoan},
#ifdef OVJ_HAVE_JOURNEY
    {"journey", "journey --partner-id ID --customer-ref REF [--amount RUPEES] [--scenario NAME] [--resume] [--screenshot-dir DIR] [--close-after-failure] [--hostile-frames]", ovcli::runJourney},
#endif
#ifdef OVJ_HAVE_PREVIEW
    {"preview", "preview ...", runPreview},
#endif
};

void printUsage(std::ostream& out) {
  out << "usage: ovjourney COMMAND [options] | ovjourney --version\n";
  for (const auto& c : kCommands) out << "  ovjourney " << c.usage << "\n";
  out << "global options: --env prod|uat|dev|local:HOST[:PORT] (default: an in-process sandbox)\n"
         "                --client-id ID  --secret-file FILE (or env OVJOURNEY_SECRET)\n"
         "                --return-url URL (default ovdemo://loan-done)  --debug\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "ovjourney: missing command (try ovjourney --help)" << std::endl;
    return 2;
  }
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
    try {
      return c.run(argc - 1, argv + 1);
    } catch (const ovcli::UsageError& e) {
      std::cerr << "ovjourney " << c.name << ": " << e.message << " (usage: ovjourney " << c.usage << ")"
                << std::endl;
      return 2;
    }
  }
  std::cerr << "ovjourney: unknown command \"" << name << "\" (try ovjourney --help)" << std::endl;
  return 2;
}
