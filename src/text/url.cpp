/*
 * Splits URL text into components with uriparser and percent-decodes the parts callers read as
 * plain text. Url::parse copies the text first, since the parser's ranges point into that copy,
 * then walks it from scheme to authority to path, with one position marking where the next part
 * starts. Query pieces are split before they are decoded, so an escaped separator stays inside its
 * name or value.
 */
#include "text/url.hpp"

#include <uriparser/Uri.h>

#include <charconv>

namespace ov {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX escapes; a "%" not followed by two hex digits stays as written
// (the parser has already refused such text in every component we decode).
std::string percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text: for "%2F" i is 0 and 0 + 2 < 3 holds, giving 2 * 16 +
    // 15 = 47, a "/".
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hexDigit(s[i + 1]);
      int lo = hexDigit(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// A null start means the component is absent; a non-null empty range gives an empty view instead.
// The view borrows the parsed text and must not outlive it.
std::optional<std::string_view> range(const UriTextRangeA& r) {
  if (r.first == nullptr) return std::nullopt;
  return std::string_view(r.first, static_cast<std::size_t>(r.afterLast - r.first));
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<QueryItem> splitQuery(std::string_view query) {
  std::vector<QueryItem> items;
  std::size_t start = 0;
  // Equality is allowed so that start may sit on the end, as after "a&"; the piece is then empty
  // and is skipped.
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view piece = query.substr(start, end - start);
    if (!piece.empty()) {
      std::size_t eq = piece.find('=');
      if (eq == std::string_view::npos) {
        items.push_back({percentDecode(piece), std::nullopt});
      } else {
        items.push_back({percentDecode(piece.substr(0, eq)), percentDecode(piece.substr(eq + 1))});
      }
    }
    start = end + 1;
  }
  return items;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  Url url;
  url.text_ = std::string(text);
  // uriparser stops at a NUL byte; such text is no URL reference.
  if (url.text_.find('\0') != std::string::npos) return std::nullopt;

  const char* first = url.text_.data();
  const char* afterLast = first + url.text_.size();
  UriUriA uri;
  const char* errorPos = nullptr;
  if (uriParseSingleUriExA(&uri, first, afterLast, &errorPos) != URI_SUCCESS) return std::nullopt;

  // Releases what the parser allocated on each return below, including the refusal of a bad port.
  struct Free {
    UriUriA* u;
    ~Free() { uriFreeUriMembersA(u); }
  } guard{&uri};

  std::string_view all(url.text_);
  std::size_t pos = 0;
  if (auto scheme = range(uri.scheme)) {
    url.scheme_ = std::string(*scheme);
    pos = scheme->size() + 1;  // past ":"
  }

  // The authority is there exactly when "//" follows the scheme (or starts a
  // relative reference); it ends at the first "/", "?" or "#".
  if (all.substr(pos, 2) == "//") {
    std::size_t end = all.find_first_of("/?#", pos + 2);
    if (end == std::string_view::npos) end = all.size();
    pos = end;
    if (auto info = range(uri.userInfo)) url.user_ = percentDecode(*info);
    std::string host;
    if (auto h = range(uri.hostText)) {
      bool literal = uri.hostData.ip6 != nullptr || uri.hostData.ipFuture.first != nullptr;
      host = literal ? "[" + std::string(*h) + "]" : percentDecode(*h);
    }
    url.host_ = std::move(host);
    if (auto port = range(uri.portText); port && !port->empty()) {
      unsigned value = 0;
      auto [p, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
      // An empty port, as in "h:", was skipped above. 65536 is refused here, since the cast to 16
      // bits would turn it into 0.
      if (ec != std::errc() || p != port->data() + port->size() || value > 65535) return std::nullopt;
      url.port_ = static_cast<std::uint16_t>(value);
    }
  }

  std::size_t pathEnd = all.find_first_of("?#", pos);
  if (pathEnd == std::string_view::npos) pathEnd = all.size();
  url.path_ = percentDecode(all.substr(pos, pathEnd - pos));

  if (auto query = range(uri.query)) {
    url.query_ = std::string(*query);
    url.queryItems_ = splitQuery(*query);
  } else if (pathEnd < all.size() && all[pathEnd] == '?') {
    // A bare "?" may come back as an empty (null) range.
    url.query_ = std::string();
    url.queryItems_ = std::vector<QueryItem>{};
  }
  if (auto fragment = range(uri.fragment)) {
    url.fragment_ = std::string(*fragment);
  } else if (all.find('#', pos) != std::string_view::npos) {
    url.fragment_ = std::string();
  }
  return url;
}

std::string Url::origin() const {
  if (!scheme_ || !host_ || host_->empty()) return {};
  std::string out = lower(*scheme_) + "://" + lower(*host_);
  if (port_) out += ":" + std::to_string(*port_);
  return out;
}

}  // namespace ov
