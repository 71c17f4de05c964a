// A page's bridge message through the journey controller's handling: the
// message is outside input from a web page and must never crash, hang or
// flood the host, whatever it nests or carries.

#include <cstddef>
#include <cstdint>
#include <string>

#include "journey_fixture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& journey = ovfuzz::Journey::current();
  journey.web->post(std::string(ovfuzz::text(data, size)));
  journey.settle();
  return 0;
}
