/*
 * Reduces a link to scheme, host and path so that two links can be compared, and reads "status"
 * and "lan" from a URL's query. parse does the normalising and matches applies it to the incoming
 * URL, so query and fragment play no part in the comparison.
 */
#include "ovjourney/return_link.hpp"

#include <algorithm>
#include <ostream>

#include "text/text.hpp"
#include "text/url.hpp"

namespace ov {

std::optional<ReturnLink> ReturnLink::parse(std::string_view text) {
  auto url = Url::parse(trim(text));
  if (!url || !url->scheme()) return std::nullopt;
  std::string scheme = toLower(*url->scheme());
  if (scheme.empty()) return std::nullopt;
  if (std::find(blockedSchemes.begin(), blockedSchemes.end(), scheme) != blockedSchemes.end()) {
    return std::nullopt;
  }
  std::string host = url->host() ? toLower(*url->host()) : std::string();
  std::string path = url->path();
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (host.empty() && path.empty()) return std::nullopt;
  return ReturnLink{std::move(scheme), std::move(host), std::move(path)};
}

bool ReturnLink::matches(std::string_view url) const {
  auto other = parse(url);
  return other && *other == *this;
}

std::optional<std::string> ReturnLink::queryValue(const std::vector<QueryItem>& items,
                                                  std::string_view name) {
  for (const QueryItem& item : items) {
    if (item.name != name) continue;
    // The first item with the name decides: for "lan=&lan=7" the empty first value gives no result
    // and the second is not looked at.
    if (!item.value || item.value->empty()) return std::nullopt;
    return item.value;
  }
  return std::nullopt;
}

ReturnLink::Completion ReturnLink::readCompletion(std::string_view url) {
  std::vector<QueryItem> items;
  if (auto parsed = Url::parse(url); parsed && parsed->queryItems()) items = *parsed->queryItems();
  // A URL that cannot be parsed or has no query gives "pending" and no lan.
  return Completion{queryValue(items, "status").value_or("pending"), queryValue(items, "lan")};
}

std::ostream& operator<<(std::ostream& out, const ReturnLink& link) {
  return out << "ReturnLink(" << link.scheme << ", " << link.host << ", " << link.path << ")";
}

}  // namespace ov
