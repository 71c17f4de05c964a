/*
 * Builds LoanBody from JSON loans and inspects the view tree it returns, without drawing anything.
 * A table of cases drives the check of which texts appear and in what order, along with the usage
 * bar and the status pill; further tests look at fonts, colours, padding and localization on a
 * single loan. Each loan starts from live() or a small literal, passes through OvLoanDetails into
 * LoanBody, and the result of body() is searched with the view query helpers. The arithmetic of
 * the bar and the time text are also tested directly, apart from the view.
 */
#include "loan/loan_body.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "overlay/palette.hpp"
#include "ovjourney/testing/view_query.hpp"
#include "text/time_text.hpp"

namespace ov {
namespace {

using namespace ui;
using nlohmann::json;

constexpr const char* kTitle = "Your loan";
constexpr const char* kSubtitle = "Loan against mutual funds \u00B7 pull down to refresh";
constexpr const char* kMark = "Orvik Samel";
constexpr const char* kStale = "We couldn't load your loan details. Check your connection and try again.";

// A complete live loan, with `extra` laid over it so that a case states only what differs.
json live(json extra = json::object()) {
  // Amounts are in paise, 100 to the rupee, so 37750000 shows as ₹3,77,500 with Indian digit
  // grouping. The rate is in hundredths of a percent: 1050 shows as 10.5%. "Due now" is a sum, not
  // a single field: 105000 interest due plus 20000 outstanding charges is 125000, shown as ₹1,250.
  // Changing either figure changes that row's expected text.
  json j = {{"lan", "OVL0000123456"},
            {"sanctionedAmountPaise", 50000000},
            {"disbursedAmountPaise", 12000000},
            {"remainingAmountPaise", 37750000},
            {"drawingPowerPaise", 52000000},
            {"processingFeesPaise", 59000},
            {"interestRateBps", 1050},
            {"interestDuePaise", 105000},
            {"interestAccruedNotDuePaise", 34500},
            {"outstandingChargesPaise", 20000},
            {"currentMonthlyInterestPaise", 69000}};
  for (auto& [k, v] : extra.items()) {
    // A null value removes the key instead of storing null, so live({{"interestRateBps",
    // nullptr}}) gives a loan whose rate is absent, which the body shows as a dash.
    if (v.is_null()) j.erase(k);
    else j[k] = v;
  }
  return j;
}

// 09:41 UTC. The text expected for it is built below with the formatter, not written out by hand.
const std::chrono::system_clock::time_point kAt = std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} +
                                                  std::chrono::hours(9) + std::chrono::minutes(41);

// Index of the first text equal to `t`, or -1.
int indexOf(const std::vector<std::string>& texts, const std::string& t) {
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (texts[i] == t) return static_cast<int>(i);
  return -1;
}

// One row of the table. A field left at its default switches off its own check, so a case names
// only what it is about.
struct Case {
  const char* name = "";
  json loan{};
  bool withTime = false;
  // Passed to LoanBody as the warning text; nullopt means no warning is shown.
  std::optional<std::string> stale{};
  // Exactly these texts, in this order (when not empty).
  std::vector<std::string> exactly{};
  // These texts, in this order, among others.
  std::vector<std::string> inOrder{};
  // Compared with whole texts, so "Active" here does not clash with a sentence that merely
  // contains the word.
  std::vector<std::string> absent{};
  std::vector<std::string> absentContaining{};
  // When unset, the value goes unchecked, but whether a bar exists at all is still compared with
  // isLive().
  std::optional<double> bar{};       // the usage bar's value
  std::optional<bool> pillActive{};  // the status pill
};

// Made with the same call as the body's line is expected to use, so the tests hold in whatever
// locale and time zone they run.
const std::string kUpdated = "Updated at " + shortTimeOfDay(kAt);

// A loan counts as live when it has a non-blank "lan": three spaces still give the not-active
// note, while "L1" alone is enough for the panels. The pill follows the withdrawn amount, not the
// limit: 0 and -500 give "Ready to withdraw", and 12000000 gives "Active" even with nothing
// sanctioned. The pending note needs an amount above zero. A missing drawing power removes the
// whole collateral panel, whereas missing interest and charges stay as rows at ₹0.
std::vector<Case> cases() {
  return {
      {.name = "not live, with a step",
       .loan = {{"currentStep", "set-limit"}, {"applicationStatus", "IN_PROGRESS"}},
       .withTime = true,
       .exactly = {kTitle, kSubtitle, "Your loan isn't active yet. Current step: set-limit.", kUpdated, kMark}},
      {.name = "not live, step kept as sent",
       .loan = {{"currentStep", " KYC pending "}, {"lan", "   "}},
       .exactly = {kTitle, kSubtitle, "Your loan isn't active yet. Current step:  KYC pending .", kMark}},
      {.name = "not live, no step",
       .loan = json::object(),
       .exactly = {kTitle, kSubtitle, "Your loan isn't active yet.", kMark}},
      {.name = "live, nothing withdrawn",
       .loan = live({{"disbursedAmountPaise", 0}}),
       .inOrder = {"Loan account", "OVL0000123456", "Ready to withdraw", "Available to withdraw", "₹3,77,500",
                   "Withdrawn ₹0", "Limit ₹5,00,000"},
       .absent = {"Active"},
       .bar = 0.0,
       .pillActive = false},
      {.name = "live, partly withdrawn",
       .loan = live(),
       .inOrder = {"Loan account", "OVL0000123456", "Active", "Available to withdraw", "₹3,77,500",
                   "Withdrawn ₹1,20,000", "Limit ₹5,00,000", "Interest", "Interest rate", "10.5% p.a.", "Due now",
                   "₹1,250", "Accrued, not yet due", "₹345", "This month so far", "₹690", "Charges",
                   "Processing fee", "₹590", "Outstanding charges", "₹200", "Collateral", "Drawing power",
                   "₹5,20,000", kMark},
       .absent = {"Ready to withdraw"},
       .bar = 0.24,
       .pillActive = true},
      {.name = "nothing sanctioned: empty bar",
       .loan = live({{"sanctionedAmountPaise", 0}}),
       .bar = 0.0,
       .pillActive = true},
      {.name = "more withdrawn than sanctioned: full bar",
       .loan = live({{"disbursedAmountPaise", 60000000}}),
       .bar = 1.0,
       .pillActive = true},
      {.name = "negative withdrawn: empty bar",
       .loan = live({{"disbursedAmountPaise", -500}}),
       .bar = 0.0,
       .pillActive = false},
      {.name = "pending 0: no note",
       .loan = live({{"pendingDisbursementPaise", 0}}),
       .inOrder = {"Limit ₹5,00,000", "Interest"},
       .absentContaining = {"on its way"}},
      {.name = "pending negative: no note",
       .loan = live({{"pendingDisbursementPaise", -250000}}),
       .absentContaining = {"on its way"}},
      {.name = "pending 2 500 rupees: the note after the account panel",
       .loan = live({{"pendingDisbursementPaise", 250000}}),
       .inOrder = {"Limit ₹5,00,000", "₹2,500 is on its way to your bank account.", "Interest"}},
      {.name = "no drawing power: no collateral panel; interest and charges at ₹0",
       .loan = {{"lan", "L1"}},
       .inOrder = {"Interest", "Interest rate", "\u2014", "Due now", "₹0", "Charges", "Processing fee", "₹0",
                   "Outstanding charges", "₹0", kMark},
       .absent = {"Collateral", "Drawing power"}},
      {.name = "rate absent",
       .loan = live({{"interestRateBps", nullptr}}),
       .inOrder = {"Interest rate", "\u2014", "Due now"}},
      {.name = "stale warning above the account panel",
       .loan = live(),
       .withTime = true,
       .stale = kStale,
       .inOrder = {kTitle, kSubtitle, kStale, "Loan account", kUpdated, kMark}},
      {.name = "stale warning above the not-active note",
       .loan = json::object(),
       .stale = kStale,
       .exactly = {kTitle, kSubtitle, kStale, "Your loan isn't active yet.", kMark}},
      {.name = "no time: no updated line",
       .loan = live(),
       .inOrder = {"₹5,20,000", kMark}},
  };
}

// Runs every case through the same checks. EXPECT failures let the loop go on, but a failed ASSERT
// leaves the test function, so the cases after it are not run; the trace names the case that
// failed.
TEST(LoanBody, LaysOutEachCase) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    LoanBody body{OvLoanDetails(c.loan), std::nullopt, c.stale};
    if (c.withTime) body.updatedAt = kAt;
    const View v = body.body();
    const auto texts = allTexts(v);
    if (!c.exactly.empty()) {
      EXPECT_EQ(texts, c.exactly);
    }
    // Index of the last expected text found; -1 makes the first search start at 0. Searching
    // onwards from here matters for repeated texts: in the case without drawing power, the "₹0"
    // after "Processing fee" has to be a later one than the "₹0" after "Due now". A missing text
    // leaves the index where it was, so the rest are still checked.
    int at = -1;
    for (const auto& t : c.inOrder) {
      // The next occurrence after the previous expected text.
      int found = -1;
      for (std::size_t i = static_cast<std::size_t>(at + 1); i < texts.size(); ++i) {
        if (texts[i] == t) {
          found = static_cast<int>(i);
          break;
        }
      }
      EXPECT_GE(found, 0) << "missing or out of order: " << t;
      if (found >= 0) at = found;
    }
    for (const auto& t : c.absent) EXPECT_EQ(indexOf(texts, t), -1) << t;
    // Searches inside each text, because the pending note begins with an amount and a whole-text
    // comparison would miss a note with an unexpected figure.
    for (const auto& part : c.absentContaining)
      for (const auto& t : texts) EXPECT_EQ(t.find(part), std::string::npos) << t;
    if (!c.withTime) {
      // rfind with position 0 can match only at the start, so this tests for a prefix.
      for (const auto& t : texts) EXPECT_EQ(t.rfind("Updated at", 0), std::string::npos) << t;
      // The mark directly follows the last panel or note.
      ASSERT_FALSE(texts.empty());
      EXPECT_EQ(texts.back(), kMark);
    }
    const View* bar = findFirst(v, [](const View& x) { return x.as<Progress>() != nullptr; });
    // The bar must be there for a live loan and absent for any other, in each case of the table.
    EXPECT_EQ(bar != nullptr, OvLoanDetails(c.loan).isLive());
    if (bar && c.bar) {
      ASSERT_TRUE(bar->as<Progress>()->value);
      // For the partly withdrawn loan, 12000000 / 50000000 = 0.24. The small tolerance allows for
      // floating-point rounding in the division.
      EXPECT_NEAR(*bar->as<Progress>()->value, *c.bar, 1e-12);
    }
    // The pill is found by its wording, so a wrong state shows up as a null pointer before its
    // colours are looked at.
    if (c.pillActive) {
      const View* pill = findText(v, *c.pillActive ? "Active" : "Ready to withdraw");
      ASSERT_NE(pill, nullptr);
      EXPECT_EQ(pill->as<Text>()->color, *c.pillActive ? palette::positive : palette::brandDeep);
      EXPECT_TRUE(pill->as<Text>()->runs.front().localized);
      const auto fill = modifiersOf<Background>(*pill);
      ASSERT_EQ(fill.size(), 1u);
      EXPECT_EQ(fill[0].fill, *c.pillActive ? palette::positiveWash : palette::brandWash);
      EXPECT_EQ(fill[0].shape, Shape::capsule());
    }
  }
}

// The first argument is the amount withdrawn and the second the limit: 25 of 100 gives 0.25. The
// result stays within 0 to 1, so 101 of 100 gives 1. A zero or negative limit gives 0, not a full
// bar, and avoids a division by zero. The largest 64-bit amount must clamp to 1 as well, without
// overflowing on the way.
TEST(LoanBody, UsageBarRule) {
  EXPECT_EQ(loanUsage(100, 0), 0.0);
  EXPECT_EQ(loanUsage(100, -5), 0.0);
  EXPECT_EQ(loanUsage(-1, 100), 0.0);
  EXPECT_EQ(loanUsage(0, 100), 0.0);
  EXPECT_DOUBLE_EQ(loanUsage(25, 100), 0.25);
  EXPECT_EQ(loanUsage(101, 100), 1.0);
  EXPECT_EQ(loanUsage(INT64_MAX, 1), 1.0);
}

// The row whose label is `label`: the horizontal stack holding that text first.
const View* rowOf(const View& root, const std::string& label) {
  return findFirst(root, [&](const View& x) {
    const auto* s = x.as<Stack>();
    // Requiring exactly three children tells a label and value row from other horizontal stacks,
    // and lets callers read the value at index 2 without a range check.
    if (!s || s->kind != StackKind::horizontal || s->children.size() != 3) return false;
    const auto* t = s->children[0].as<Text>();
    return t && plainText(*t) == label;
  });
}

// Uses a loan with both a pending payment and a warning, so that each panel and both notes are
// present in one tree.
TEST(LoanBody, RowsPanelsAndNotes) {
  const View v = LoanBody{OvLoanDetails(live({{"pendingDisbursementPaise", 250000}})), kAt, kStale}.body();
  struct RowCase {
    const char* label;
    // A strong row has a semibold value; the others are medium.
    bool strong;
    // The last row of its panel has no line beneath it. Adding a row at the end of a panel
    // therefore moves this flag to the new row.
    bool last;
  };
  for (const RowCase& r : {RowCase{"Interest rate", false, false}, RowCase{"Due now", true, false},
                           RowCase{"Accrued, not yet due", false, false}, RowCase{"This month so far", false, true},
                           RowCase{"Processing fee", false, false}, RowCase{"Outstanding charges", false, true},
                           RowCase{"Drawing power", false, true}}) {
    SCOPED_TRACE(r.label);
    const View* row = rowOf(v, r.label);
    ASSERT_NE(row, nullptr);
    const auto& kids = row->as<Stack>()->children;
    const Text* label = kids[0].as<Text>();
    const Text* value = kids[2].as<Text>();
    // Not localized means that the text is shown as given and is not looked up as a translation
    // key.
    EXPECT_FALSE(label->runs[0].localized);  // labels are data
    EXPECT_EQ(label->color, palette::inkSecondary);
    EXPECT_EQ(label->font.size, 13);
    EXPECT_EQ(value->font.weight, r.strong ? Weight::semibold : Weight::medium);
    EXPECT_EQ(value->color, palette::ink);
    EXPECT_EQ(paddingOn(*row, Edge::top), 10);
    EXPECT_EQ(paddingOn(*row, Edge::bottom), 10);
    EXPECT_EQ(modifiersOf<EdgeLine>(*row).size(), r.last ? 0u : 1u);
  }
  // Panel titles are data, semibold 15, 6 above the rows.
  for (const char* title : {"Interest", "Charges", "Collateral"}) {
    const View* t = findText(v, title);
    ASSERT_NE(t, nullptr) << title;
    EXPECT_FALSE(t->as<Text>()->runs[0].localized);
    EXPECT_EQ(t->as<Text>()->font, (Font{15, Weight::semibold}));
    EXPECT_EQ(paddingOn(*t, Edge::bottom), 6);
  }
  // The warning is amber, the pending note blue; both verbatim and full width.
  const View* warning = findText(v, kStale);
  // The pending amount of 250000 paise, written in rupees.
  const View* pending = findText(v, "₹2,500 is on its way to your bank account.");
  ASSERT_NE(warning, nullptr);
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(warning->as<Text>()->color, palette::caution);
  // at(0) throws if the note has no background, which fails the test instead of reading past the
  // end of an empty list.
  EXPECT_EQ(modifiersOf<Background>(*warning).at(0).fill, palette::cautionWash);
  EXPECT_EQ(pending->as<Text>()->color, palette::brandDeep);
  EXPECT_EQ(modifiersOf<Background>(*pending).at(0).fill, palette::brandWash);
  EXPECT_FALSE(warning->as<Text>()->runs[0].localized);
  EXPECT_EQ(modifiersOf<Frame>(*warning).at(0).maxWidth, kInfinity);
  // Only "Due now" is strong.
  const auto semibold13 = findAll(v, [](const View& x) {
    // The size is part of the condition because panel titles are semibold too, at size 15.
    const auto* t = x.as<Text>();
    return t && t->font.size == 13 && t->font.weight == Weight::semibold;
  });
  ASSERT_EQ(semibold13.size(), 1u);
  // The interest due and the outstanding charges of live() added together.
  EXPECT_EQ(plainText(*semibold13[0]->as<Text>()), "₹1,250");
  // The account number can be selected and copied; nothing else can.
  const auto selectable = findAll(v, [](const View& x) { return x.as<Text>() && x.as<Text>()->selectable; });
  ASSERT_EQ(selectable.size(), 1u);
  EXPECT_EQ(plainText(*selectable[0]->as<Text>()), "OVL0000123456");
  // Fixed texts are keys; the time is the placeholder's value.
  const View* updated = findText(v, kUpdated);
  ASSERT_NE(updated, nullptr);
  // findText matched the finished text, while the run keeps the pattern with its placeholder, so
  // one translation serves every time of day.
  EXPECT_EQ(updated->as<Text>()->runs[0].text, "Updated at %s");
  EXPECT_TRUE(updated->as<Text>()->runs[0].localized);
  EXPECT_TRUE(findText(v, "Your loan")->as<Text>()->runs[0].localized);
  EXPECT_TRUE(findText(v, "Withdrawn ₹1,20,000")->as<Text>()->runs[0].localized);
  // The whole body: padded 20 / 16 / 32 / 16.
  EXPECT_EQ(paddingOn(v, Edge::top), 20);
  EXPECT_EQ(paddingOn(v, Edge::leading), 16);
  EXPECT_EQ(paddingOn(v, Edge::bottom), 32);
  EXPECT_EQ(paddingOn(v, Edge::trailing), 16);
}

// Checks the bar's fixed appearance; its value is covered by the table and by the usage rule.
TEST(LoanBody, UsageBarLook) {
  const View v = LoanBody{OvLoanDetails(live()), std::nullopt, std::nullopt}.body();
  const View* bar = findFirst(v, [](const View& x) { return x.as<Progress>() != nullptr; });
  ASSERT_NE(bar, nullptr);
  const Progress& p = *bar->as<Progress>();
  EXPECT_EQ(p.kind, ProgressKind::linear);
  EXPECT_EQ(p.tint, palette::brand);
  EXPECT_EQ(p.track, palette::brandWash);
  EXPECT_EQ(p.scale, 2);
  ASSERT_EQ(modifiersOf<Clip>(*bar).size(), 1u);
  // The rounded clip is a modifier on the bar's view, not a property of Progress.
  EXPECT_EQ(modifiersOf<Clip>(*bar)[0].shape, Shape::rounded(4));
  EXPECT_EQ(paddingOn(*bar, Edge::top), 14);
}

TEST(ShortTimeOfDay, FollowsTheLocale) {
  const auto t = std::chrono::sys_days{std::chrono::year{2026} / 1 / 2} + std::chrono::hours(15) +
                 std::chrono::minutes(4);
  // The explicit locale and zone make these results independent of the machine.
  EXPECT_EQ(shortTimeOfDay(t, "de_DE", "UTC"), "15:04");
  // Kolkata is 5 hours 30 minutes ahead of UTC, so 15:04 becomes 20:34.
  EXPECT_EQ(shortTimeOfDay(t, "de_DE", "Asia/Kolkata"), "20:34");
  const std::string us = shortTimeOfDay(t, "en_US", "UTC");
  // Only the beginning and the "PM" are checked, because the kind of space between them differs
  // between versions of locale data.
  EXPECT_EQ(us.rfind("3:04", 0), 0u) << us;
  EXPECT_NE(us.find("PM"), std::string::npos) << us;
}

}  // namespace
}  // namespace ov
