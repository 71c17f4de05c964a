#pragma once
// What every fuzz target shares: a broken invariant is a finding, so it
// stops the run the way a sanitizer report does.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ovfuzz {

inline void check(bool ok) {
  if (!ok) __builtin_trap();
}

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace ovfuzz
