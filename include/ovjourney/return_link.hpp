#pragma once
// The normalised form of the host app's return URL. The journey completes when
// the web journey navigates to a URL whose normal form equals this one.

#include <array>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ovjourney/query_item.hpp"

namespace ov {

class ReturnLink {
 public:
  // Schemes a return link may never use: they run code or read local data.
  static constexpr std::array<std::string_view, 7> blockedSchemes = {
      "javascript", "data", "vbscript", "file", "blob", "about", "content"};

  // What a navigation to the return URL says about the outcome.
  struct Completion {
    std::string status;               // "pending" when the URL carries no usable "status"
    std::optional<std::string> lan;   // the "lan" query value, when not empty
    friend bool operator==(const Completion&, const Completion&) = default;
  };

  // Trims whitespace (Unicode space separators and tab, never line breaks),
  // splits the text into URL components and normalises it: scheme lower-cased
  // (must be present, non-empty, not blocked), host lower-cased (empty when
  // there is none), every trailing "/" removed from the path. Absent when the
  // text is not a URL, or when host and path are both empty. Port, user,
  // password, query and fragment take no part.
  static std::optional<ReturnLink> parse(std::string_view text);

  // The normal form of `url` (its absolute text) equals this link.
  bool matches(std::string_view url) const;

  // The first item named exactly `name`; absent when there is none or when that
  // first item has no value or an empty one (later items are not consulted).
  static std::optional<std::string> queryValue(const std::vector<QueryItem>& items,
                                               std::string_view name);

  // Reads "status" and "lan" from the query of `url` (not resolved against any base).
  static Completion readCompletion(std::string_view url);

  std::string scheme;  // lower-case, never empty, never blocked
  std::string host;    // lower-case; empty when the URL has no host
  std::string path;    // no trailing "/"; keeps its letter case; may be empty

  friend bool operator==(const ReturnLink&, const ReturnLink&) = default;
  // Writes ReturnLink(scheme, host, path); lets test frameworks print links.
  friend std::ostream& operator<<(std::ostream& out, const ReturnLink& link);
};

}  // namespace ov
