#include "commands.hpp"

#include <signal.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "holdings.hpp"
#ifdef OVJ_HAVE_LOAN_SHOW
#include "loan_show.hpp"
#endif
#include "options.hpp"
#include "output.hpp"
#include "ovjourney/ov_journey.hpp"
#include "ovjourney/return_link.hpp"
#include "ovjourney_sandbox/demo_signer.hpp"
#include "ovjourney_sandbox/sandbox.hpp"
#include "ovjourney_sandbox/signing.hpp"
#include "runtime/event_loop_executor.hpp"
#include "ovjourney_sandbox/web_journey.hpp"

namespace ovcli {

namespace {

void printJson(const Json& j) {
  std::cout << j.dump() << std::endl;
}

int failWith(const ov::OvAPIError& e) {
  printJson(toJson(e));
  return 1;
}

// Where the API commands send their requests, and the secret they sign with.
struct Target {
  std::unique_ptr<ovsandbox::Sandbox> sandbox;  // set when started in-process
  ov::OvEnvironment environment = ov::OvEnvironment::prod();
  std::string secret;
};

// Resolves --env and the secret. Without --env a sandbox lender is started on
// a free loopback port with a fresh random secret (unless one was given), so
// the commands work with no set-up at all.
std::optional<Target> resolveTarget(const Options& o, std::string& error) {
  Target t;
  if (!o.env) {
    std::string secret = givenOrRandomSecret(o);
    t.sandbox = std::make_unique<ovsandbox::Sandbox>();
    t.sandbox->addClient(o.clientId, secret, o.returnUrl);
    if (!t.sandbox->start()) {
      error = "Couldn't start the sandbox lender on a loopback port.";
      return std::nullopt;
    }
    auto env = ov::OvEnvironment::local("127.0.0.1:" + std::to_string(t.sandbox->port()));
    if (!env) {
      error = "Couldn't form the sandbox's address.";
      return std::nullopt;
    }
    t.environment = *env;
    t.secret = std::move(secret);
    return t;
  }
  const EnvChoice choice = parseEnv(*o.env);
  t.secret = givenSecret(o);
  switch (choice.kind) {
    case EnvChoice::Kind::prod: t.environment = ov::OvEnvironment::prod(); break;
    case EnvChoice::Kind::uat: t.environment = ov::OvEnvironment::uat(); break;
    case EnvChoice::Kind::dev: t.environment = ov::OvEnvironment::dev(); break;
    case EnvChoice::Kind::local: {
      auto env = ov::OvEnvironment::local(choice.host);
      if (!env) throw UsageError{"--env local:" + choice.host + " does not form a valid address"};
      t.environment = *env;
      break;
    }
  }
  return t;
}

// Configures the library on this thread's event loop, runs `start` there and
// keeps the loop going until `start`'s operation calls `finish`.
int runApiCommand(const Options& o,
                  const std::function<void(std::function<void(int)> finish)>& start) {
  std::string error;
  auto target = resolveTarget(o, error);
  if (!target) return failWith(ov::OvAPIError(error));

  auto loop = ov::EventLoopExecutor::create();
  ov::OvJourney::setUiExecutor(loop);
  auto configured = ov::OvJourney::configure(target->environment, "ovjourney", o.clientId, o.returnUrl,
                                             ovsandbox::makeDemoSigner(target->secret), o.debug);
  if (!configured) return failWith(configured.error());

  int status = 1;
  loop->post([&] {
    start([&](int code) {
      status = code;
      loop->stop();
    });
  });
  loop->run();
  return status;
}

ov::OvCustomer customerFrom(const Options& o) {
  if (!o.partnerId) throw UsageError{"--partner-id is required"};
  if (!o.customerRef) throw UsageError{"--customer-ref is required"};
  return ov::OvCustomer(*o.partnerId, *o.customerRef, o.mobile, o.email, o.pan, o.boid);
}

template <class T, class ToJson>
ov::Completion<T> printer(std::function<void(int)> finish, ToJson toJsonFn) {
  return [finish = std::move(finish), toJsonFn](ov::Result<T> r) {
    if (r) {
      printJson(toJsonFn(r.value()));
      finish(0);
    } else {
      finish(failWith(r.error()));
    }
  };
}

}  // namespace

int runEligibility(int argc, char** argv) {
  const Options o = parseOptions(argc, argv, 1, Accepts{.holdings = true});
  if (!o.holdingsFile) throw UsageError{"--holdings FILE is required"};
  auto holdings = readHoldingsFile(*o.holdingsFile);
  return runApiCommand(o, [&](std::function<void(int)> finish) {
    ov::OvJourney::checkEligibility(std::move(holdings),
                                    printer<ov::OvEligibility>(std::move(finish), [](const ov::OvEligibility& e) {
                                      return toJson(e);
                                    }));
  });
}

int runLink(int argc, char** argv) {
  const Options o = parseOptions(argc, argv, 1, Accepts{.customer = true, .amount = true});
  const ov::OvCustomer customer = customerFrom(o);
  return runApiCommand(o, [&](std::function<void(int)> finish) {
    ov::OvJourney::signInLink(customer, o.amountRupees,
                              printer<std::string>(std::move(finish), [](const std::string& link) {
                                Json j;
                                j["redirectUrl"] = link;
                                return j;
                              }));
  });
}

int runLoan(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--show") continue;
#ifdef OVJ_HAVE_LOAN_SHOW
    return runLoanShow(argc, argv);
#else
    throw UsageError{"--show needs the GTK platform, which this build leaves out"};
#endif
  }
  const Options o = parseOptions(argc, argv, 1, Accepts{.customer = true});
  const ov::OvCustomer customer = customerFrom(o);
  return runApiCommand(o, [&](std::function<void(int)> finish) {
    ov::OvJourney::fetchLoanDetails(customer,
                                    printer<ov::OvLoanDetails>(std::move(finish), [](const ov::OvLoanDetails& l) {
                                      return toJson(l);
                                    }));
  });
}

namespace {

struct SandboxClient {
  std::string id;
  std::string returnUrl;
};

// A clients file: one client a line, "CLIENT_ID RETURN_URL"; blank lines and
// lines starting with "#" are skipped. Every client signs with the sandbox's
// one secret.
std::vector<SandboxClient> readClientsFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw UsageError{"cannot read the clients file " + path};
  std::vector<SandboxClient> clients;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::istringstream words(line);
    std::string id, url, extra;
    if (!(words >> id) || id[0] == '#') continue;
    if (!(words >> url) || (words >> extra)) {
      throw UsageError{path + ":" + std::to_string(number) + ": expected CLIENT_ID RETURN_URL"};
    }
    clients.push_back({id, url});
  }
  return clients;
}

}  // namespace

int runSandbox(int argc, char** argv) {
  // --scenario is the sandbox's own option: it makes the web journey misbehave
  // in one chosen way and advance by itself, so a journey needs no clicking.
  // --clients registers more clients, each with its own return link.
  // --hostile-frames puts hostile frames from another origin on every page.
  std::optional<std::string> scenario;
  std::optional<std::string> clientsFile;
  std::optional<std::string> stateFile;
  std::optional<int> paceMs;
  bool hostileFrames = false;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--scenario") {
      if (i + 1 >= argc) throw UsageError{"--scenario needs a value"};
      scenario = argv[++i];
      if (!ovsandbox::WebJourney::isScenario(*scenario)) {
        std::string names;
        for (const auto& s : ovsandbox::WebJourney::scenarios()) names += (names.empty() ? "" : ", ") + s;
        throw UsageError{"unknown scenario \"" + *scenario + "\" (one of: " + names + ")"};
      }
    } else if (std::string_view(argv[i]) == "--clients") {
      if (i + 1 >= argc) throw UsageError{"--clients needs a value"};
      clientsFile = argv[++i];
    } else if (std::string_view(argv[i]) == "--pace") {
      if (i + 1 >= argc) throw UsageError{"--pace needs a value"};
      paceMs = parsePace(argv[++i]);
    } else if (std::string_view(argv[i]) == "--state-file") {
      if (i + 1 >= argc) throw UsageError{"--state-file needs a value"};
      stateFile = argv[++i];
    } else if (std::string_view(argv[i]) == "--hostile-frames") {
      hostileFrames = true;
    } else {
      rest.push_back(argv[i]);
    }
  }
  const Options o = parseOptions(static_cast<int>(rest.size()), rest.data(), 1, Accepts{.port = true, .env = false});
  // The sandbox only ever checks signatures made with a secret the user chose.
  auto secret = ovsandbox::loadSecret(o.secretFile);
  if (!secret.secret) throw UsageError{secret.error};
  std::vector<SandboxClient> clients{{o.clientId, o.returnUrl}};
  if (clientsFile) {
    for (auto& c : readClientsFile(*clientsFile)) clients.push_back(std::move(c));
  }
  for (const auto& c : clients) {
    if (!ov::ReturnLink::parse(c.returnUrl)) {
      throw UsageError{"\"" + c.returnUrl + "\" (client " + c.id + ") is not an app return link"};
    }
  }

  // Block the stop signals before any thread starts, so every thread inherits
  // the mask and only sigwait below sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  ovsandbox::Sandbox::Options options;
  options.port = o.port.value_or(0);
  options.stateFile = stateFile;
  ovsandbox::Sandbox sandbox(options);
  for (const auto& c : clients) sandbox.addClient(c.id, *secret.secret, c.returnUrl);
  // The web journey's pages too, so its sign-in links can be opened.
  ovsandbox::WebJourney::Options journeyOptions;
  journeyOptions.returnUrl = o.returnUrl;
  journeyOptions.hostileFrames = hostileFrames;
  if (paceMs) journeyOptions.autoDelayMs = *paceMs;
  if (scenario) {
    journeyOptions.scenario = *scenario;
    journeyOptions.autoAdvance = true;
  }
  ovsandbox::WebJourney journey(journeyOptions);
  journey.install(sandbox);
  if (!sandbox.start()) {
    // A port another server holds, or a state file that cannot be read, is refused outright, never shared.
    std::cerr << "ovjourney sandbox: cannot start: " << sandbox.startError() << "." << std::endl;
    return 1;
  }
  std::cout << sandbox.baseUrl() << std::endl;
  std::cerr << "Sandbox lender (development only): API base " << sandbox.apiBase() << "." << std::endl;
  for (const auto& c : clients) {
    std::cerr << "  client \"" << c.id << "\", journeys end at " << c.returnUrl << std::endl;
  }
  std::cerr << "Press Ctrl-C to stop." << std::endl;
  int sig = 0;
  sigwait(&stopSignals, &sig);
  sandbox.stop();
  return 0;
}

}  // namespace ovcli
