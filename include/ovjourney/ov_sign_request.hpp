#pragma once
// What the library asks the host app's signer to sign: one request to the
// lender API. `body` is, byte for byte, the HTTP body that is sent, and
// `timestamp` is the "X-Timestamp" header's value.

#include <map>
#include <string>
#include <utility>

namespace ov {

class OvSignRequest {
 public:
  OvSignRequest(std::string method, std::string path, std::string timestamp, std::string body)
      : method_(std::move(method)), path_(std::move(path)), timestamp_(std::move(timestamp)), body_(std::move(body)) {}

  // Always "POST".
  const std::string& method() const { return method_; }
  // The path appended to the API base, e.g. "/api/v1/eligibility" (no query,
  // without the base's own path).
  const std::string& path() const { return path_; }
  // UTC with milliseconds, e.g. "2024-03-05T07:08:09.123Z".
  const std::string& timestamp() const { return timestamp_; }
  // The canonical JSON text of the request body.
  const std::string& body() const { return body_; }

  // Exactly "method", "path", "timestamp" and "body", for signers that pass the
  // description on as JSON.
  std::map<std::string, std::string> jsonObject() const {
    return {{"method", method_}, {"path", path_}, {"timestamp", timestamp_}, {"body", body_}};
  }

  friend bool operator==(const OvSignRequest&, const OvSignRequest&) = default;

 private:
  std::string method_;
  std::string path_;
  std::string timestamp_;
  std::string body_;
};

}  // namespace ov
