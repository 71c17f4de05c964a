// Navigation URLs through the journey controller: the navigation policy for
// the main frame, a subframe and a frame not placed yet (from another origin's page), a new-window request, and the URL the page
// reports (handleURL).

#include <cstddef>
#include <cstdint>
#include <string>

#include "journey_fixture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ovfuzz::check;
  const std::string url(ovfuzz::text(data, size));
  auto& journey = ovfuzz::Journey::current();
  auto controller = journey.controller.lock();
  const auto decision = controller->decidePolicy(ov::NavigationAction{url, ov::FrameTarget::main});
  // A URL the library cannot read is never loaded.
  if (!ov::Url::parse(url)) check(decision == ov::NavigationDecision::cancel);
  journey.settle();
  if (!journey.usable()) return 0;
  (void)controller->decidePolicy(ov::NavigationAction{url, ov::FrameTarget::sub});
  journey.settle();
  if (!journey.usable()) return 0;
  // The same URL from a frame not placed yet, with a gesture, while another
  // origin's page is shown, and as a redirect from it.
  ov::NavigationAction elsewhere{url, ov::FrameTarget::undetermined, true, std::string("https://other.example/x"),
                                 std::nullopt};
  (void)controller->decidePolicy(elsewhere);
  elsewhere.target = ov::FrameTarget::main;
  elsewhere.redirectedFrom = url;
  (void)controller->decidePolicy(elsewhere);
  journey.settle();
  if (!journey.usable()) return 0;
  controller->handleURL(url);
  journey.settle();
  if (!journey.usable()) return 0;
  controller->requestNewWindow(ov::NavigationAction{url, ov::FrameTarget::none});
  journey.settle();
  return 0;
}
