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
  if (!Url::parse(base)) return std::nullopt;
  return OvEnvironment("local", std::move(base));
}

std::string OvEnvironment::description() const {
  return "OvEnvironment(" + name_ + ", " + apiBase_ + ")";
}

}  // namespace ov
