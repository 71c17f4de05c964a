#pragma once
// Which lender API the library talks to: one of the three hosted presets, or a
// local server for development.

#include <optional>
#include <string>
#include <utility>
#include <string_view>

namespace ov {

class OvEnvironment {
 public:
  // Shared presets, each built once on first use. All use HTTPS and the path "/core".
  static const OvEnvironment& prod();
  static const OvEnvironment& uat();
  static const OvEnvironment& dev();

  // name "local", apiBase "http://" + host + "/core". `host` is taken exactly as
  // passed and may carry a port ("192.168.1.20:8080"). Absent when the text does
  // not form a valid URL with that host, rather than carrying a base nobody can
  // request: empty text, or text with a scheme, path, user, query or fragment
  // of its own ("http://x", "x/y", "u@x") gives nothing.
  static std::optional<OvEnvironment> local(std::string_view host);

  // "prod", "uat", "dev" or "local".
  const std::string& name() const { return name_; }
  // The absolute text of the API base URL; request paths are appended to it.
  const std::string& apiBase() const { return apiBase_; }

  // Plain-HTTP API bases and sign-in links are allowed only for a local server.
  bool allowsHTTP() const { return name_ == "local"; }

  // "OvEnvironment(<name>, <apiBase>)".
  std::string description() const;

  // Names equal and API bases equal as URLs (same absolute text).
  friend bool operator==(const OvEnvironment&, const OvEnvironment&) = default;

 private:
  OvEnvironment(std::string name, std::string apiBase)
      : name_(std::move(name)), apiBase_(std::move(apiBase)) {}

  std::string name_;
  std::string apiBase_;
};

}  // namespace ov
