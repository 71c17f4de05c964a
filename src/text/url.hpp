#pragma once
// A URL split into components (RFC 3986, on uriparser). The one type the
// library uses wherever it inspects a URL: sign-in links, the return link, the
// navigation policy and same-origin tests.
//
// It behaves like a components view, not a normaliser:
// - scheme and host keep the letter case they were written in; callers
//   lower-case them when they compare.
// - host is absent when the text has no authority ("app:done", "/path");
//   present but empty for "app://" or "file:///x". IP literals keep their
//   brackets ("[::1]") so that host and port can be joined back.
// - host, path, query item names and values are percent-decoded; "+" is not a
//   space.
// - queryItems is absent when there is no "?", empty for a bare "?".
//   "a" gives an item without value, "a=" one with an empty value, "a=b=c" the
//   value "b=c". Empty pieces ("a&&b") are skipped.
// - text() is the URL text exactly as parsed (no normalisation, no resolving).
// Relative references ("/x?y", "//host/p") parse; text that is not a URL
// reference (spaces, stray "%", bad host syntax) does not.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ovjourney/query_item.hpp"

namespace ov {

class Url {
 public:
  static std::optional<Url> parse(std::string_view text);

  const std::optional<std::string>& scheme() const { return scheme_; }
  const std::optional<std::string>& user() const { return user_; }        // userinfo, decoded
  const std::optional<std::string>& host() const { return host_; }
  const std::optional<std::uint16_t>& port() const { return port_; }
  const std::string& path() const { return path_; }
  const std::optional<std::string>& query() const { return query_; }      // raw, without "?"
  const std::optional<std::vector<QueryItem>>& queryItems() const { return queryItems_; }
  const std::optional<std::string>& fragment() const { return fragment_; }  // raw, without "#"
  const std::string& text() const { return text_; }

  // "scheme://host[:port]" with scheme and host ASCII-lower-cased, the port only
  // when written; empty when there is no scheme or the host is absent or empty.
  std::string origin() const;

  // Same text.
  friend bool operator==(const Url& a, const Url& b) { return a.text_ == b.text_; }

 private:
  Url() = default;

  std::optional<std::string> scheme_;
  std::optional<std::string> user_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::vector<QueryItem>> queryItems_;
  std::optional<std::string> fragment_;
  std::string text_;
};

}  // namespace ov
