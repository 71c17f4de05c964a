// Acme Invest: a sample partner app for OvJourneySDK.
//
//   ovjourney-demo                          a window for a person, with a development lender inside
//   ovjourney-demo --self-drive             the whole flow by itself (under Xvfb without a display)
//   ovjourney-demo --env local:127.0.0.1:8080 --secret-file ~/.ovj-secret

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app.hpp"
#include "options.hpp"

namespace {

constexpr const char* kHeadlessMark = "ACME_INVEST_HEADLESS";

bool haveDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

// Runs this program again under a virtual display; returns only on failure.
void reexecHeadless(int argc, char** argv) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return;
  self[n] = '\0';
  std::vector<std::string> args{"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", self};
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  std::vector<char*> raw;
  for (auto& s : args) raw.push_back(s.data());
  raw.push_back(nullptr);
  setenv(kHeadlessMark, "1", 1);
  // Software rendering starts faster and needs less memory on a virtual display.
  setenv("GSK_RENDERER", "cairo", 0);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  execvp("xvfb-run", raw.data());
}

}  // namespace

int main(int argc, char** argv) {
  acme::Options options;
  try {
    options = acme::parseOptions(argc, argv);
  } catch (const acme::UsageError& e) {
    std::cerr << "ovjourney-demo: " << e.message << " (see --help)" << std::endl;
    return 2;
  }
  if (options.help) {
    std::cout << acme::usageText();
    return 0;
  }
  if (!haveDisplay()) {
    if (!options.selfDrive) {
      std::cerr << "ovjourney-demo: no display; run it with --self-drive to drive it by itself under Xvfb" << std::endl;
      return 2;
    }
    if (std::getenv(kHeadlessMark)) {
      std::cerr << "ovjourney-demo: no display, even under xvfb-run" << std::endl;
      return 1;
    }
    reexecHeadless(argc, argv);
    std::cerr << "ovjourney-demo: no display and xvfb-run is not available" << std::endl;
    return 1;
  }
  try {
    acme::AcmeApp app(options);
    return app.run(argv[0]);
  } catch (const std::exception& e) {
    std::cerr << "ovjourney-demo: " << e.what() << std::endl;
    return 1;
  }
}
