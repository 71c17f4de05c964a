/*
 * Turns the text of a holdings file into a list of holdings. readHoldingsFile loads the whole file
 * and passes it to parseHoldings, which looks at the first character that isn't white space to
 * pick the JSON or the CSV reader. Both readers share trim and number, stop at the first bad entry
 * by throwing UsageError with its place in the file, and so return a complete list or nothing.
 */
#include "holdings.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "options.hpp"

namespace ovcli {

namespace {

std::string trim(std::string s) {
  auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
  s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
  return s;
}

// The whole text must be consumed, so "12.5" gives 12.5 while "12abc" and "" give no value.
// from_chars skips no leading white space, which is why callers trim first.
std::optional<double> number(const std::string& text) {
  double v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

std::vector<ov::OvHolding> parseJson(const std::string& text, const std::string& where) {
  // With exceptions turned off, a syntax error yields a discarded value, so it can be reported as
  // a UsageError like the other problems.
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) throw UsageError{where + ": not a JSON array of holdings"};
  std::vector<ov::OvHolding> out;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const auto& h = doc[i];
    // Elements count from 0 here, while the CSV reader counts lines from 1.
    const std::string at = where + ": element " + std::to_string(i);
    if (!h.is_object() || !h.contains("isin") || !h["isin"].is_string()) {
      throw UsageError{at + " needs a text \"isin\""};
    }
    std::optional<double> q;
    if (h.contains("quantity") && h["quantity"].is_number()) q = h["quantity"].get<double>();
    if (h.contains("quantity") && h["quantity"].is_string()) q = number(trim(h["quantity"].get<std::string>()));
    if (!q) throw UsageError{at + " needs a numeric \"quantity\""};
    out.emplace_back(h["isin"].get<std::string>(), *q);
  }
  return out;
}

std::vector<ov::OvHolding> parseCsv(const std::string& text, const std::string& where) {
  std::vector<ov::OvHolding> out;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // getline strips only the "\n", so a file with Windows line ends still has a "\r" here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    const auto comma = t.find(',');
    if (comma == std::string::npos || t.find(',', comma + 1) != std::string::npos) {
      throw UsageError{where + ":" + std::to_string(lineNo) + ": expected isin,quantity"};
    }
    std::string isin = trim(t.substr(0, comma));
    std::string qty = trim(t.substr(comma + 1));
    std::string lowerIsin = isin, lowerQty = qty;
    std::transform(lowerIsin.begin(), lowerIsin.end(), lowerIsin.begin(), ::tolower);
    std::transform(lowerQty.begin(), lowerQty.end(), lowerQty.begin(), ::tolower);
    // A header is accepted until the first holding has been stored, in any letter case; after that
    // the same line fails as a bad quantity.
    if (out.empty() && lowerIsin == "isin" && lowerQty == "quantity") continue;  // header
    auto q = number(qty);
    if (!q) throw UsageError{where + ":" + std::to_string(lineNo) + ": quantity \"" + qty + "\" is not a number"};
    out.emplace_back(std::move(isin), *q);
  }
  return out;
}

}  // namespace

std::vector<ov::OvHolding> parseHoldings(const std::string& text, const std::string& fileName) {
  // Empty or blank text has no first character, goes to the CSV reader and gives an empty list.
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && text[first] == '[') return parseJson(text, fileName);
  return parseCsv(text, fileName);
}

std::vector<ov::OvHolding> readHoldingsFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw UsageError{"cannot read holdings file " + fileName};
  std::ostringstream text;
  text << in.rdbuf();
  return parseHoldings(text.str(), fileName);
}

}  // namespace ovcli
