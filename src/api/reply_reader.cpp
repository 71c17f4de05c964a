#include "api/reply_reader.hpp"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "api/canonical_json.hpp"
#include "api/ov_api_client.hpp"
#include "models/json_values.hpp"
#include "text/text.hpp"

namespace ov {
namespace {

namespace od = simdjson::ondemand;

constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

// One JSON value as the lenient rules see it. A text points into the parser's
// buffer and lives as long as the document being read.
struct Scalar {
  enum class Kind { missing, null, boolean, integer, unsignedInteger, floating, string, array, object };
  Kind kind = Kind::missing;
  bool b = false;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
  std::string_view s;
};
using Kind = Scalar::Kind;

// What one pass over a reply found out besides the values.
struct Pass {
  // A value the pass does not turn into text itself (an array or object
  // inside reasons or field errors): the reply is read again as a tree.
  bool needsTree = false;
};

// Every reading function below returns false when the text is not JSON. A
// value is always read whole (checked to its last byte, like a tree parser
// would), also when the record has no use for it: a reply that is not JSON
// anywhere is no envelope at all.

// Whether a container inside one at `depth` stays within the reply limit.
bool mayNest(std::size_t depth) { return depth + 1 <= kMaxReplyDepth; }

bool readValue(od::value v, std::size_t depth, Scalar& out, Pass& pass);

// A member's name as it stands in the text, compared with the names the
// records read. Comparing with a literal of known length lets the compiler
// compare inline. It notes whether it was ever found equal to one.
struct Key {
  std::string_view text;
  bool* known = nullptr;
  template <std::size_t N>
  bool operator==(const char (&name)[N]) const {
    const bool same = text.size() == N - 1 && std::memcmp(text.data(), name, N - 1) == 0;
    if (same && known) *known = true;
    return same;
  }
};

// Calls each(key, value) for every member, in order.
//
// Names are compared as they stand in the text, without the copy unescaping
// them would take: the parser has already checked them but for their escapes.
// A name that is none of those asked about and has an escape in it may spell
// one of them, or be no valid text at all: such a reply is left to the tree
// reader, which settles both.
template <class Each>
bool members(od::object object, Each&& each, Pass& pass) {
  for (auto member : object) {
    if (member.error()) return false;
    od::raw_json_string raw;
    if (member.key().get(raw)) return false;
    od::value value;
    if (member.value().get(value)) return false;
    // The name ends at the last quote before the value: only the colon and
    // space stand between them.
    const char* name = raw.raw();
    const char* end = value.raw_json_token().data() - 1;
    while (end > name && *end != '"') --end;
    bool known = false;
    if (!each(Key{std::string_view(name, static_cast<std::size_t>(end - name)), &known}, value)) return false;
    if (!known && std::memchr(name, '\\', static_cast<std::size_t>(end - name))) pass.needsTree = true;
  }
  return true;
}

template <class Each>
bool elements(od::array array, Each&& each) {
  for (auto element : array) {
    od::value value;
    if (element.get(value)) return false;
    if (!each(value)) return false;
  }
  return true;
}

bool skipValue(od::value v, std::size_t depth, Pass& pass) {
  Scalar ignored;
  return readValue(v, depth, ignored, pass);
}

// An integer too long for 64 bits is a floating-point number to a tree
// parser; simdjson refuses it, so it is read here from its digits.
bool readWideInteger(std::string_view raw, Scalar& out) {
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\n' || raw.back() == '\r')) {
    raw.remove_suffix(1);
  }
  std::string_view digits = raw;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty() || (digits.front() == '0' && digits.size() > 1)) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  double d = 0;
  auto r = std::from_chars(raw.data(), raw.data() + raw.size(), d);
  if (r.ec != std::errc() || r.ptr != raw.data() + raw.size() || !std::isfinite(d)) return false;
  out.kind = Kind::floating;
  out.d = d;
  return true;
}

bool readNumber(od::value v, Scalar& out) {
  od::number n;
  // A number simdjson refuses is left where it is, its text still there to read.
  if (v.get_number().get(n)) return readWideInteger(v.raw_json_token(), out);
  switch (n.get_number_type()) {
    case od::number_type::signed_integer:
      out.kind = Kind::integer;
      out.i = n.get_int64();
      return true;
    case od::number_type::unsigned_integer:
      out.kind = Kind::unsignedInteger;
      out.u = n.get_uint64();
      return true;
    case od::number_type::floating_point_number:
      out.kind = Kind::floating;
      out.d = n.get_double();
      return std::isfinite(out.d);
  }
  return false;
}

// `depth`: how deep the container holding `v` is (the reply itself is 1).
bool readValue(od::value v, std::size_t depth, Scalar& out, Pass& pass) {
  out = Scalar{};
  od::json_type type;
  if (v.type().get(type)) return false;
  switch (type) {
    case od::json_type::object: {
      out.kind = Kind::object;
      od::object object;
      if (!mayNest(depth) || v.get_object().get(object)) return false;
      return members(object, [&](Key, od::value m) { return skipValue(m, depth + 1, pass); }, pass);
    }
    case od::json_type::array: {
      out.kind = Kind::array;
      od::array array;
      if (!mayNest(depth) || v.get_array().get(array)) return false;
      return elements(array, [&](od::value e) { return skipValue(e, depth + 1, pass); });
    }
    case od::json_type::string:
      out.kind = Kind::string;
      return !v.get_string().get(out.s);
    case od::json_type::number:
      return readNumber(v, out);
    case od::json_type::boolean:
      out.kind = Kind::boolean;
      return !v.get_bool().get(out.b);
    case od::json_type::null: {
      out.kind = Kind::null;
      bool isNull = false;
      return !v.is_null().get(isNull) && isNull;
    }
  }
  return false;
}

// The lenient rules of the records, on one value.

std::optional<std::int64_t> numberInt64(const Scalar& v) {
  switch (v.kind) {
    case Kind::boolean: return v.b ? 1 : 0;
    case Kind::integer: return v.i;
    case Kind::unsignedInteger: return v.u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(v.u);
    case Kind::floating: {
      double d = std::trunc(v.d);
      if (std::isnan(d)) return 0;
      if (d >= 9223372036854775808.0) return kMax;
      if (d < -9223372036854775808.0) return kMin;
      return static_cast<std::int64_t>(d);
    }
    default: return std::nullopt;
  }
}

std::int64_t int64Value(const Scalar& v) {
  if (auto n = numberInt64(v)) return *n;
  if (v.kind == Kind::string) return parseDecimalInt64(v.s).value_or(0);
  return 0;
}

std::optional<std::int64_t> interestRate(const Scalar& v) {
  if (auto n = numberInt64(v)) return n;
  if (v.kind == Kind::string) return parseDecimalInt64(v.s);
  return std::nullopt;
}

std::optional<std::string> nonBlankText(const Scalar& v) {
  if (v.kind != Kind::string || isBlank(v.s)) return std::nullopt;
  return std::string(v.s);
}

std::optional<std::string> stringValue(const Scalar& v) {
  if (v.kind != Kind::string) return std::nullopt;
  return std::string(v.s);
}

bool boolValue(const Scalar& v) { return v.kind == Kind::boolean && v.b; }

bool isTrue(const Scalar& v) {
  switch (v.kind) {
    case Kind::boolean: return v.b;
    case Kind::integer: return v.i == 1;
    case Kind::unsignedInteger: return v.u == 1;
    case Kind::floating: return v.d == 1.0;
    default: return false;
  }
}

// A reason's text: texts unchanged, other values in their compact JSON form.
std::string textForm(const Scalar& v, Pass& pass) {
  switch (v.kind) {
    case Kind::string: return std::string(v.s);
    case Kind::integer: return std::to_string(v.i);
    case Kind::unsignedInteger: return std::to_string(v.u);
    case Kind::floating:
      if (v.d == std::trunc(v.d) && std::fabs(v.d) < 1e15) return std::to_string(static_cast<std::int64_t>(v.d));
      return nlohmann::json(v.d).dump();
    case Kind::boolean: return v.b ? "true" : "false";
    case Kind::array:
    case Kind::object: pass.needsTree = true; return {};
    default: return "null";
  }
}

// A field error's member: texts as they are, numbers in decimal, missing or null empty.
std::string plainText(const Scalar& v, Pass& pass) {
  switch (v.kind) {
    case Kind::string: return std::string(v.s);
    case Kind::integer: return std::to_string(v.i);
    case Kind::unsignedInteger: return std::to_string(v.u);
    case Kind::floating: return plainNumberText(v.d);
    case Kind::boolean: return v.b ? "true" : "false";
    case Kind::array:
    case Kind::object: pass.needsTree = true; return {};
    default: return {};
  }
}

// An array: one text per element; anything else: no texts.
bool readTextList(od::value v, std::size_t depth, std::vector<std::string>& out, Pass& pass) {
  out.clear();
  od::json_type type;
  if (v.type().get(type)) return false;
  if (type != od::json_type::array) return skipValue(v, depth, pass);
  od::array array;
  if (!mayNest(depth) || v.get_array().get(array)) return false;
  return elements(array, [&](od::value e) {
    Scalar s;
    if (!readValue(e, depth + 1, s, pass)) return false;
    out.push_back(textForm(s, pass));
    return true;
  });
}

// Securities' reason lists repeat across a reply: a lender words its reasons
// from a short list of its own. A list equal to one this reply already gave is
// shared with the records that gave it, not copied again.
class ReasonLists {
 public:
  // Like readTextList, into a list that may be shared.
  bool read(od::value v, std::size_t depth, OvSecurityEligibility::Reasons& out, Pass& pass) {
    out.reset();
    od::json_type type;
    if (v.type().get(type)) return false;
    if (type != od::json_type::array) return skipValue(v, depth, pass);
    od::array array;
    if (!mayNest(depth) || v.get_array().get(array)) return false;
    values_.clear();
    bool allTexts = true;
    const bool ok = elements(array, [&](od::value e) {
      Scalar& s = values_.emplace_back();
      if (!readValue(e, depth + 1, s, pass)) return false;
      allTexts = allTexts && s.kind == Kind::string;
      return true;
    });
    if (!ok || values_.empty()) return ok;
    if (allTexts) {
      for (const auto& list : seen_) {
        if (std::equal(values_.begin(), values_.end(), list->begin(), list->end(),
                       [](const Scalar& a, const std::string& b) { return a.s == b; })) {
          out = list;
          return true;
        }
      }
    }
    std::vector<std::string> texts;
    texts.reserve(values_.size());
    for (const Scalar& s : values_) texts.push_back(textForm(s, pass));
    out = std::make_shared<const std::vector<std::string>>(std::move(texts));
    // Only lists of texts are compared; a few distinct ones are kept.
    if (allTexts && seen_.size() < kKept) seen_.push_back(out);
    return true;
  }

 private:
  static constexpr std::size_t kKept = 8;
  std::vector<Scalar> values_;
  std::vector<OvSecurityEligibility::Reasons> seen_;
};

// Calls each(object, depth) for every element of an array that is an object;
// `allObjects` tells whether every element was one.
template <class Each>
bool readObjectList(od::value v, std::size_t depth, bool& isArray, bool& allObjects, Pass& pass, Each&& each) {
  isArray = false;
  allObjects = true;
  od::json_type type;
  if (v.type().get(type)) return false;
  if (type != od::json_type::array) return skipValue(v, depth, pass);
  isArray = true;
  od::array array;
  if (!mayNest(depth) || v.get_array().get(array)) return false;
  return elements(array, [&](od::value e) {
    od::json_type t;
    if (e.type().get(t)) return false;
    if (t != od::json_type::object) {
      allObjects = false;
      return skipValue(e, depth + 1, pass);
    }
    od::object object;
    if (!mayNest(depth + 1) || e.get_object().get(object)) return false;
    return each(object, depth + 2);
  });
}

// The "data" readers: each reads one object into its record's fields (the
// last of repeated keys counts, as in a tree).

struct EligibilityData {
  // The most securities whose room a thread keeps between replies: more than
  // one request can ask about (200 holdings).
  static constexpr std::size_t kKeptSecurities = 512;

  bool portfolioEligible = false;
  std::vector<std::string> reasons;
  std::int64_t borrowingPowerPaise = 0;
  std::vector<OvSecurityEligibility> securities;

  ReasonLists reasonLists;

  bool readSecurity(od::object object, std::size_t depth, std::vector<OvSecurityEligibility>& out, Pass& pass) {
    std::string isin;
    bool eligible = false;
    OvSecurityEligibility::Reasons reasons;
    std::optional<std::int64_t> haircut, marketValue;
    std::int64_t contribution = 0;
    const bool ok = members(object, [&](Key key, od::value v) {
      if (key == "reasons") return reasonLists.read(v, depth, reasons, pass);
      // The usual forms first: a text, a boolean, a whole number in range. A
      // value of another form is left unread for the general rules below.
      std::int64_t whole = 0;
      if (key == "isin") {
        std::string_view text;
        const auto error = v.get_string().get(text);
        if (!error) return isin.assign(text), true;
        if (error != simdjson::INCORRECT_TYPE) return false;  // a text, but not a valid one
      } else if (key == "eligible") {
        if (!v.get_bool().get(eligible)) return true;
      } else if (key == "contributionPaise") {
        if (!v.get_int64().get(whole)) return contribution = whole, true;
      } else if (key == "marketValuePaise") {
        if (!v.get_int64().get(whole)) return marketValue = whole, true;
      } else if (key == "effectiveHaircutBps") {
        if (!v.get_int64().get(whole)) return haircut = whole, true;
      }
      Scalar s;
      if (!readValue(v, depth, s, pass)) return false;
      if (key == "isin") isin.assign(s.kind == Kind::string ? s.s : std::string_view());
      else if (key == "eligible") eligible = boolValue(s);
      else if (key == "effectiveHaircutBps") haircut = numberInt64(s);
      else if (key == "marketValuePaise") marketValue = s.kind == Kind::null ? std::nullopt : std::optional(int64Value(s));
      else if (key == "contributionPaise") contribution = int64Value(s);
      return true;
    }, pass);
    out.push_back(OvSecurityEligibility::sharingReasons(std::move(isin), eligible, std::move(reasons), haircut,
                                                        marketValue, contribution));
    return ok;
  }

  bool read(od::object object, std::size_t depth, Pass& pass) {
    *this = {};
    return members(object, [&](Key key, od::value v) {
      if (key == "reasons") return readTextList(v, depth, reasons, pass);
      if (key == "securities") {
        // Read into a list this thread keeps, so that the record's own list is
        // allocated once, at its final size, instead of growing as it is read.
        thread_local std::vector<OvSecurityEligibility> read;
        read.clear();
        bool isArray = false, allObjects = true;
        const bool ok = readObjectList(
            v, depth, isArray, allObjects, pass,
            [&](od::object o, std::size_t d) { return readSecurity(o, d, read, pass); });
        // One element that is not an object makes the whole list unusable.
        if (ok && allObjects) {
          securities.assign(std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
        } else {
          securities.clear();
        }
        read.clear();
        if (read.capacity() > kKeptSecurities) read = {};
        return ok;
      }
      Scalar s;
      if (!readValue(v, depth, s, pass)) return false;
      if (key == "portfolioEligible") portfolioEligible = boolValue(s);
      else if (key == "borrowingPowerPaise") borrowingPowerPaise = int64Value(s);
      return true;
    }, pass);
  }

  OvEligibility record() && {
    return OvEligibility(portfolioEligible, std::move(reasons), borrowingPowerPaise, std::move(securities));
  }
  static OvEligibility fromTree(const nlohmann::json& data) { return OvEligibility(data); }
};

struct LoanDetailsData {
  std::optional<std::string> lan, currentStep, applicationStatus;
  std::int64_t sanctioned = 0, disbursed = 0, pending = 0, available = 0, drawingPower = 0, fees = 0;
  std::optional<std::int64_t> rate;
  std::int64_t interestDue = 0, accrued = 0, charges = 0, monthly = 0;

  bool read(od::object object, std::size_t depth, Pass& pass) {
    *this = {};
    return members(object, [&](Key key, od::value v) {
      Scalar s;
      if (!readValue(v, depth, s, pass)) return false;
      if (key == "lan") lan = nonBlankText(s);
      else if (key == "currentStep") currentStep = nonBlankText(s);
      else if (key == "applicationStatus") applicationStatus = nonBlankText(s);
      else if (key == "sanctionedAmountPaise") sanctioned = int64Value(s);
      else if (key == "disbursedAmountPaise") disbursed = int64Value(s);
      else if (key == "pendingDisbursementPaise") pending = int64Value(s);
      else if (key == "remainingAmountPaise") available = int64Value(s);
      else if (key == "drawingPowerPaise") drawingPower = int64Value(s);
      else if (key == "processingFeesPaise") fees = int64Value(s);
      else if (key == "interestRateBps") rate = interestRate(s);
      else if (key == "interestDuePaise") interestDue = int64Value(s);
      else if (key == "interestAccruedNotDuePaise") accrued = int64Value(s);
      else if (key == "outstandingChargesPaise") charges = int64Value(s);
      else if (key == "currentMonthlyInterestPaise") monthly = int64Value(s);
      return true;
    }, pass);
  }

  OvLoanDetails record() && {
    // The record reads the lender's keys; built from the same values it gives
    // the same fields, so both ways of reading stay one definition.
    nlohmann::json j = nlohmann::json::object();
    if (lan) j["lan"] = std::move(*lan);
    if (currentStep) j["currentStep"] = std::move(*currentStep);
    if (applicationStatus) j["applicationStatus"] = std::move(*applicationStatus);
    j["sanctionedAmountPaise"] = sanctioned;
    j["disbursedAmountPaise"] = disbursed;
    j["pendingDisbursementPaise"] = pending;
    j["remainingAmountPaise"] = available;
    j["drawingPowerPaise"] = drawingPower;
    j["processingFeesPaise"] = fees;
    if (rate) j["interestRateBps"] = *rate;
    j["interestDuePaise"] = interestDue;
    j["interestAccruedNotDuePaise"] = accrued;
    j["outstandingChargesPaise"] = charges;
    j["currentMonthlyInterestPaise"] = monthly;
    return OvLoanDetails(j);
  }
  static OvLoanDetails fromTree(const nlohmann::json& data) { return OvLoanDetails(data); }
};

struct SignInLinkReader {
  std::optional<std::string> redirectUrl;

  bool read(od::object object, std::size_t depth, Pass& pass) {
    *this = {};
    return members(object, [&](Key key, od::value v) {
      Scalar s;
      if (!readValue(v, depth, s, pass)) return false;
      if (key == "redirectUrl") redirectUrl = stringValue(s);
      return true;
    }, pass);
  }
  SignInLinkData record() && { return SignInLinkData{std::move(redirectUrl)}; }
  static SignInLinkData fromTree(const nlohmann::json& data) {
    auto it = data.find("redirectUrl");
    if (it != data.end() && it->is_string()) return SignInLinkData{it->get<std::string>()};
    return SignInLinkData{};
  }
};

struct Envelope {
  bool isSuccess = false;
  bool hasEnvelopeMember = false;
  bool dataIsObject = false;
  std::optional<std::string> message;
  std::optional<std::vector<std::string>> fieldErrors;
};

bool readFieldErrors(od::value v, std::optional<std::vector<std::string>>& out, Pass& pass) {
  std::vector<std::string> list;
  bool isArray = false, allObjects = true;
  const bool ok = readObjectList(v, 1, isArray, allObjects, pass,
                                 [&](od::object o, std::size_t depth) {
    Scalar name, message;
    const bool read = members(o, [&](Key key, od::value m) {
      if (key == "fieldName") return readValue(m, depth, name, pass);
      if (key == "errorMessage") return readValue(m, depth, message, pass);
      return skipValue(m, depth, pass);
    }, pass);
    list.push_back(plainText(name, pass) + ": " + plainText(message, pass));
    return read;
  });
  out.reset();
  if (isArray && allObjects) out = std::move(list);
  return ok;
}

enum class Found { envelope, noEnvelope, needsTree };

// simdjson reads from a buffer with some bytes to spare after the text; each
// thread keeps one, and its parser, for the replies it reads.
struct ThreadReader {
  od::parser parser;
  std::string buffer;
};

template <class Data>
Found readEnvelope(std::string_view body, Envelope& env, Data& data) {
  if (body.size() > kMaxReplyBytes) return Found::noEnvelope;
  // A byte order mark may open the text.
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  // Large replies get a reader of their own, so a thread does not keep their buffers.
  thread_local ThreadReader shared;
  std::optional<ThreadReader> own;
  ThreadReader& reader = body.size() > (1u << 20) ? own.emplace() : shared;
  reader.buffer.assign(body);
  reader.buffer.resize(body.size() + simdjson::SIMDJSON_PADDING, ' ');
  od::document doc;
  if (reader.parser.iterate(reader.buffer.data(), body.size(), reader.buffer.size()).get(doc)) {
    return Found::noEnvelope;
  }
  od::object top;
  if (doc.get_object().get(top)) return Found::noEnvelope;
  Pass pass;
  const bool ok = members(top, [&](Key key, od::value v) {
    if (key == "isSuccess") {
      env.hasEnvelopeMember = true;
      Scalar s;
      if (!readValue(v, 1, s, pass)) return false;
      env.isSuccess = isTrue(s);
      return true;
    }
    if (key == "data") {
      env.hasEnvelopeMember = true;
      od::json_type type;
      if (v.type().get(type)) return false;
      env.dataIsObject = type == od::json_type::object;
      if (!env.dataIsObject) return skipValue(v, 1, pass);
      od::object object;
      if (v.get_object().get(object)) return false;
      return data.read(object, 2, pass);
    }
    if (key == "message") {
      env.hasEnvelopeMember = true;
      Scalar s;
      if (!readValue(v, 1, s, pass)) return false;
      env.message = stringValue(s);
      return true;
    }
    if (key == "fieldErrors") {
      env.hasEnvelopeMember = true;
      return readFieldErrors(v, env.fieldErrors, pass);
    }
    return skipValue(v, 1, pass);
  }, pass);
  // Anything after the object makes the whole text something else than JSON.
  if (!ok || !doc.current_location().error()) return Found::noEnvelope;
  return pass.needsTree ? Found::needsTree : Found::envelope;
}

template <class Data>
auto readReply(int status, std::string_view body) -> Result<decltype(std::declval<Data>().record()), OvAPIError> {
  Data data;
  Envelope env;
  switch (readEnvelope(body, env, data)) {
    case Found::noEnvelope: {
      RefusedReply refused;
      refused.status = status;
      return refusal(std::move(refused));
    }
    case Found::needsTree: {
      // Rare replies: the tree reader gives the same answer for them.
      auto judged = judgeReply(status, body);
      if (!judged) return judged.error();
      return Data::fromTree(judged.value());
    }
    case Found::envelope:
      break;
  }
  if (status >= 200 && status <= 299 && env.isSuccess) {
    if (!env.dataIsObject) return Data{}.record();
    return std::move(data).record();
  }
  RefusedReply refused;
  refused.status = status;
  refused.isObject = true;
  refused.hasEnvelopeMember = env.hasEnvelopeMember;
  refused.message = std::move(env.message);
  refused.fieldErrors = std::move(env.fieldErrors);
  return refusal(std::move(refused));
}

}  // namespace

Result<OvEligibility, OvAPIError> readEligibilityReply(int status, std::string_view body) {
  return readReply<EligibilityData>(status, body);
}

Result<OvLoanDetails, OvAPIError> readLoanDetailsReply(int status, std::string_view body) {
  return readReply<LoanDetailsData>(status, body);
}

Result<SignInLinkData, OvAPIError> readSignInLinkReply(int status, std::string_view body) {
  return readReply<SignInLinkReader>(status, body);
}

}  // namespace ov
