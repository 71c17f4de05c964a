#include "ovjourney/ov_environment.hpp"

#include "text/url.hpp"

namespace ov {

const OvEnvironment& OvEnvironment::prod() {
  static const OvEnvironment env("prod", "https://api.orviksamel.in/core");
  return env;
}

const OvEnvironment& OvEnvironment::uat() {
  static const OvEnvironment env("uat", "https://uat-api.orviksamel.in/core");
  return env;
}

const OvEnvironment& OvEnvironment::dev() {
  static const OvEnvironment env("dev", "https://dev-api.orviksamel.in/core");
  return env;
}

std::optional<OvEnvironment> OvEnvironment::local(std::string_view host) {
  std::string base = "http://" + std::string(host) + "/core";
  auto url = Url::parse(base);
  // The text must be a host (with an optional port) and nothing else: not
  // empty, and no scheme, path, user, query or fragment of its own.
  if (!url || !url->host() || url->host()->empty() || url->path() != "/core" || url->user() || url->query() ||
      url->fragment()) {
    return std::nullopt;
  }
  return OvEnvironment("local", std::move(base));
}

std::string OvEnvironment::description() const {
  return "OvEnvironment(" + name_ + ", " + apiBase_ + ")";
}

}  // namespace ov
