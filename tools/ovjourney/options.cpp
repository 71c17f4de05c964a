/*
 * Turns command-line words into an Options record and rejects bad input by throwing UsageError.
 * parseOptions looks each option up in a table that says whether the command takes it and how to
 * store its value; numbers and environment names are checked while they are being stored. The
 * secret is not read during parsing: the commands ask for it afterwards through givenSecret or
 * givenOrRandomSecret.
 */
#include "options.hpp"

#include <cstdlib>

#include "ovjourney_sandbox/signing.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

namespace ovcli {

namespace {

double parseAmount(const std::string& text) {
  double v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text has to be used up, so "12abc" fails because ptr stops after the 12. from_chars
  // also reads "inf" and "nan", and NaN is not below 0, hence the isfinite test.
  if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size() || !std::isfinite(v) || v < 0) {
    throw UsageError{"--amount needs a number of rupees, got \"" + text + "\""};
  }
  return v;
}

int parsePort(const std::string& text) {
  int v = -1;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // A number too large for int sets ec, so it is refused like any other bad text. Port 0 is
  // allowed.
  if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size() || v < 0 || v > 65535) {
    throw UsageError{"--port needs a port number from 0 to 65535, got \"" + text + "\""};
  }
  return v;
}

}  // namespace

int parsePace(const std::string& text) {
  int v = -1;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Up to a minute a page: slow enough to watch, never a hang.
  if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size() || v < 0 || v > 60000) {
    throw UsageError{"--pace needs milliseconds from 0 to 60000, got \"" + text + "\""};
  }
  return v;
}

Options parseOptions(int argc, char** argv, int first, const Accepts& accepts) {
  Options o;
  using Setter = std::function<void(const std::string&)>;
  struct ValuedOption {  // whether this command takes it, and what it sets
    bool allowed;
    Setter set;
  };
  // The setters write to the local o by reference, so the table must not outlive this call. A
  // repeated option overwrites the earlier value.
  const std::map<std::string, ValuedOption> valued = {
      {"--env", {accepts.env, [&](const std::string& v) { parseEnv(v); o.env = v; }}},
      {"--client-id", {true, [&](const std::string& v) { o.clientId = v; }}},
      {"--secret-file", {true, [&](const std::string& v) { o.secretFile = v; }}},
      {"--return-url", {true, [&](const std::string& v) { o.returnUrl = v; }}},
      {"--partner-id", {accepts.customer, [&](const std::string& v) { o.partnerId = v; }}},
      {"--customer-ref", {accepts.customer, [&](const std::string& v) { o.customerRef = v; }}},
      {"--mobile", {accepts.customer, [&](const std::string& v) { o.mobile = v; }}},
      {"--email", {accepts.customer, [&](const std::string& v) { o.email = v; }}},
      {"--pan", {accepts.customer, [&](const std::string& v) { o.pan = v; }}},
      {"--boid", {accepts.customer, [&](const std::string& v) { o.boid = v; }}},
      {"--holdings", {accepts.holdings, [&](const std::string& v) { o.holdingsFile = v; }}},
      {"--amount", {accepts.amount, [&](const std::string& v) { o.amountRupees = parseAmount(v); }}},
      {"--port", {accepts.port, [&](const std::string& v) { o.port = parsePort(v); }}},
  };
  for (int i = first; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--debug") {
      o.debug = true;
      continue;
    }
    std::string value;
    bool inlineValue = false;
    if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      inlineValue = true;
    }
    auto it = valued.find(arg);
    // An option that exists but isn't for this command gets the same message as a misspelt one.
    if (it == valued.end() || !it->second.allowed) throw UsageError{"unknown option " + arg};
    if (!inlineValue) {
      if (i + 1 >= argc) throw UsageError{arg + " needs a value"};
      value = argv[++i];
    }
    it->second.set(value);
  }
  return o;
}

EnvChoice parseEnv(const std::string& text) {
  if (text == "prod") return {EnvChoice::Kind::prod, {}};
  if (text == "uat") return {EnvChoice::Kind::uat, {}};
  if (text == "dev") return {EnvChoice::Kind::dev, {}};
  if (text.rfind("local:", 0) == 0 && text.size() > 6) {
    const std::string host = text.substr(6);
    // HOST[:PORT] only: anything that would change the URL's shape is refused
    // rather than passed into the API base.
    if (host.find_first_of("/?#@ \t") == std::string::npos) return {EnvChoice::Kind::local, host};
  }
  throw UsageError{"--env must be prod, uat, dev or local:HOST[:PORT], got \"" + text + "\""};
}

std::string givenSecret(const Options& o) {
  auto s = ovsandbox::loadSecret(o.secretFile);
  if (!s.secret) throw UsageError{s.error};
  return *s.secret;
}

std::string givenOrRandomSecret(const Options& o) {
  // Once a source is named, its failure is an error and doesn't fall back to a random secret.
  if (o.secretFile || std::getenv("OVJOURNEY_SECRET")) return givenSecret(o);
  return ovsandbox::randomHex(32);
}

}  // namespace ovcli
