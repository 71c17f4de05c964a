#pragma once
// One item of a URL query: "name=value", "name=" (empty value) or "name" (no value).

#include <optional>
#include <string>

namespace ov {

struct QueryItem {
  std::string name;                  // percent-decoded; "+" stays "+"
  std::optional<std::string> value;  // absent when the item has no "=", empty for "name="

  friend bool operator==(const QueryItem&, const QueryItem&) = default;
};

}  // namespace ov
