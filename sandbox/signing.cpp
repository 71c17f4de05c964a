/*
 * Builds the text a request signature covers, computes its HMAC-SHA256 as lower-case hex, and
 * supplies what surrounds that: timestamps, random hex, comparison and secret loading. A secret
 * comes from loadSecret, is used as the key for hmacSha256Hex, and the data to sign comes from
 * signingText. The functions keep no shared mutable state, so they need no set-up call. Failures
 * are reported in different ways: an error text from loadSecret, an empty string from
 * hmacSha256Hex, and an abort from randomHex.
 */
#include "ovjourney_sandbox/signing.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace ovsandbox {

namespace {

std::string toHex(const unsigned char* data, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    // High four bits first, so byte 0x3a becomes "3a".
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0x0f]);
  }
  return out;
}

// The first line of a secret file, or why it is not used. Only a regular file
// that no one but its owner can read or write, and short enough to be a
// secret: a device or a pipe is never read from, a large file never read whole.
SecretSource readSecretFile(const std::string& path) {
  SecretSource out;
  // Non-blocking, so that opening a pipe with no writer returns at once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    out.error = "cannot read secret file " + path + ": " + std::strerror(errno);
    return out;
  }
  // The checks use the open descriptor, not the path, so they describe the same file that is read
  // even if the path is replaced meanwhile.
  struct stat st {};
  std::string text;
  if (::fstat(fd, &st) != 0) {
    out.error = "cannot read secret file " + path + ": " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    out.error = "secret file " + path + " is not a regular file";
  } else if (st.st_mode & 077) {
    // Mode 0640 masked with 077 leaves 040, so it is refused and reported as "640".
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
    out.error = "secret file " + path + " has mode " + mode + ", open to other users: chmod 600 " + path;
  } else {
    // One byte more than the limit, so a file of exactly the limit passes and a longer one shows
    // itself without being read to its end.
    text.resize(kMaxSecretFileBytes + 1);
    std::size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        out.error = "cannot read secret file " + path + ": " + std::strerror(errno);
        break;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    if (out.error.empty() && got > kMaxSecretFileBytes) {
      out.error = "secret file " + path + " is over " + std::to_string(kMaxSecretFileBytes) + " bytes: not a secret";
    }
  }
  ::close(fd);
  if (!out.error.empty()) return out;
  // Without a newline, find gives npos and the whole text is kept. "abc\r\nnote" yields "abc".
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  out.secret = std::move(text);
  return out;
}

}  // namespace

// Joins the four parts with newlines; "GET", "/a", "1" and an empty body give "GET\n/a\n1\n". The
// body goes last, so newlines inside it do not shift the earlier fields. Signer and verifier must
// build identical bytes.
std::string signingText(std::string_view method, std::string_view path, std::string_view timestamp,
                        std::string_view body) {
  std::string text;
  text.reserve(method.size() + path.size() + timestamp.size() + body.size() + 3);
  text.append(method).append("\n").append(path).append("\n").append(timestamp).append("\n").append(body);
  return text;
}

std::string hmacSha256Hex(std::string_view key, std::string_view data) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // A one-byte dummy keeps HMAC() from treating an empty key as "no key".
  static const unsigned char kEmpty = 0;
  const void* k = key.empty() ? static_cast<const void*>(&kEmpty) : key.data();
  if (!HMAC(EVP_sha256(), k, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
            data.size(), mac, &len)) {
    return {};
  }
  return toHex(mac, len);
}

std::string timestampText(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // floor rounds towards the past, so the time of day stays non-negative before 1970 too: -1 ms
  // gives 1969-12-31T23:59:59.999Z.
  const auto ms = floor<milliseconds>(t);
  const auto day = floor<days>(ms);
  const year_month_day ymd{day};
  const hh_mm_ss<milliseconds> time{ms - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return text;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  // Only a length difference ends the comparison early; the position of a differing byte does not
  // affect its duration.
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The result has two characters per byte, so 16 bytes give 32.
std::string randomHex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
    // Without a secure generator no secret or one-time code can be trusted.
    std::abort();
  }
  return toHex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

// A given file takes precedence, and its failure is returned without falling back to the
// environment.
SecretSource loadSecret(const std::optional<std::string>& file) {
  SecretSource out;
  std::string value;
  if (file) {
    out = readSecretFile(*file);
    if (!out.secret) return out;
    value = std::move(*out.secret);
    // A moved-from optional still holds a value; without the reset, an empty file would return
    // both a secret and an error.
    out.secret.reset();
  } else if (const char* env = std::getenv("OVJOURNEY_SECRET")) {
    value = env;
  } else {
    out.error = "no secret: pass --secret-file FILE or set OVJOURNEY_SECRET";
    return out;
  }
  if (value.empty()) {
    out.error = file ? "secret file " + *file + " is empty" : "OVJOURNEY_SECRET is empty";
    return out;
  }
  out.secret = std::move(value);
  return out;
}

}  // namespace ovsandbox
