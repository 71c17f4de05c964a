#pragma once
// Request signatures as the lender checks them: lower-case hex HMAC-SHA256,
// keyed by the client's secret, of method, path, timestamp and body joined by
// line feeds. Shared by the sandbox (which verifies) and the demo signer
// (which signs), so both sides agree on the text byte for byte.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ovsandbox {

// method + "\n" + path + "\n" + timestamp + "\n" + body
std::string signingText(std::string_view method, std::string_view path, std::string_view timestamp,
                        std::string_view body);

// Lower-case hex HMAC-SHA256 of `data` keyed by `key`.
std::string hmacSha256Hex(std::string_view key, std::string_view data);

// `t` as a request's X-Timestamp: UTC to the millisecond, e.g.
// "2024-03-05T07:08:09.123Z".
std::string timestampText(std::chrono::system_clock::time_point t);

// Compares two texts in time independent of where they differ.
bool constantTimeEquals(std::string_view a, std::string_view b);

// `bytes` random bytes from the system's secure generator, as lower-case hex.
std::string randomHex(std::size_t bytes);

// Where a secret came from, or why none could be read.
struct SecretSource {
  std::optional<std::string> secret;
  std::string error;  // set when `secret` is absent
};

// Reads a client secret from `file` when given (one line; a trailing line
// break is dropped), otherwise from the environment variable OVJOURNEY_SECRET.
// Secrets never come from code or the command line. The file must be a
// regular file that only its owner can read or write (mode 600 or 400) and
// at most kMaxSecretFileBytes long; anything else is refused, unread.
inline constexpr std::size_t kMaxSecretFileBytes = 4096;
SecretSource loadSecret(const std::optional<std::string>& file);

}  // namespace ovsandbox
