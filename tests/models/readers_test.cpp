/*
 * Checks how lender replies become records: OvEligibility with its list of OvSecurityEligibility,
 * and OvLoanDetails. A reply is parsed to JSON and handed to a constructor, which picks out known
 * keys and replaces unusable values with defaults instead of throwing. Tests then read the
 * accessors, or compare the whole record with one built from plain values or from an empty object.
 * The derived answers, such as isEligible, dueNowPaise and the market value sum, are computed from
 * those fields, so a lenient read of a field shows up in them as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ovjourney/ov_eligibility.hpp"
#include "ovjourney/ov_loan_details.hpp"

namespace ov {
namespace {

using nlohmann::json;

TEST(OvEligibilityReader, EmptyObjectGivesTheDefaults) {
  const OvEligibility e(json::object());
  EXPECT_FALSE(e.portfolioEligible());
  EXPECT_TRUE(e.reasons().empty());
  EXPECT_EQ(e.borrowingPowerPaise(), 0);
  EXPECT_TRUE(e.securities().empty());
  EXPECT_FALSE(e.isEligible());
  EXPECT_EQ(e.eligibleCount(), 0u);
  EXPECT_EQ(e.marketValuePaise(), 0);
  EXPECT_EQ(e.borrowingPowerRupees(), 0.0);
  // Ties the empty reply to plain constructor values; the last test in the file uses the
  // empty-object record as its baseline.
  EXPECT_EQ(e, OvEligibility(false, {}, 0, {}));
}

TEST(OvEligibilityReader, ReadsAFullReply) {
  // The second security is untidy on purpose: amounts sent as text still read as numbers, the
  // reason 7 becomes "7", the isin keeps its spaces, and the missing haircut stays absent and does
  // not become 0. The unknown key has no effect.
  const json reply = json::parse(R"({
    "portfolioEligible": true,
    "reasons": ["ok"],
    "borrowingPowerPaise": 12345678,
    "ignored": 1,
    "securities": [
      {"isin": "INF001", "eligible": true, "reasons": [], "effectiveHaircutBps": 5000,
       "marketValuePaise": 2000000, "contributionPaise": 1000000},
      {"isin": " INF002 ", "eligible": false, "reasons": ["debt fund", 7],
       "marketValuePaise": "300", "contributionPaise": "0"}
    ]})");
  const OvEligibility e(reply);
  const OvEligibility expected(
      true, {"ok"}, 12345678,
      {OvSecurityEligibility("INF001", true, {}, 5000, 2000000, 1000000),
       OvSecurityEligibility(" INF002 ", false, {"debt fund", "7"}, std::nullopt, 300, 0)});
  EXPECT_EQ(e, expected);
  EXPECT_TRUE(e.isEligible());
  EXPECT_EQ(e.eligibleCount(), 1u);
  // The sum takes in the ineligible security as well, 2000000 + 300, while the count above covers
  // only eligible ones.
  EXPECT_EQ(e.marketValuePaise(), 2000300);
  EXPECT_DOUBLE_EQ(e.borrowingPowerRupees(), 123456.78);
}

TEST(OvEligibilityReader, IsEligibleNeedsVerdictAndPositivePower) {
  // The verdict must be a real JSON boolean, so 1 and "true" both fail. The power must come out
  // above zero after the lenient read: "+500" reads as 500 and passes, "12.5" is refused as text
  // and gives 0, and 0.9 is cut to 0.
  struct Case {
    const char* reply;
    bool eligible;
  } cases[] = {
      {R"({"portfolioEligible": true, "borrowingPowerPaise": 0})", false},
      {R"({"portfolioEligible": true, "borrowingPowerPaise": 1})", true},
      {R"({"portfolioEligible": true, "borrowingPowerPaise": -100})", false},
      {R"({"portfolioEligible": false, "borrowingPowerPaise": 100})", false},
      {R"({"portfolioEligible": "true", "borrowingPowerPaise": 100})", false},
      {R"({"portfolioEligible": 1, "borrowingPowerPaise": 100})", false},
      {R"({"portfolioEligible": true, "borrowingPowerPaise": "+500"})", true},
      {R"({"portfolioEligible": true, "borrowingPowerPaise": "12.5"})", false},
      {R"({"portfolioEligible": true, "borrowingPowerPaise": 0.9})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OvEligibility(json::parse(c.reply)).isEligible(), c.eligible) << c.reply;
  }
}

TEST(OvEligibilityReader, OneNonObjectSecurityDropsTheWholeList) {
  // The list is all or nothing: two good entries followed by one string give no securities at all,
  // not two. A securities value that is not an array gives an empty list as well.
  const char* replies[] = {
      R"({"securities": [{"isin": "A"}, {"isin": "B"}, "C"]})",
      R"({"securities": [{"isin": "A"}, null]})",
      R"({"securities": [[{"isin": "A"}]]})",
      R"({"securities": {"isin": "A"}})",
      R"({"securities": "A"})",
  };
  for (const char* reply : replies) {
    EXPECT_TRUE(OvEligibility(json::parse(reply)).securities().empty()) << reply;
  }
  // An empty object is still an object, so it counts as a security with default fields and does
  // not drop the list.
  EXPECT_EQ(OvEligibility(json::parse(R"({"securities": [{"isin": "A"}, {}]})")).securities().size(), 2u);
}

TEST(OvEligibilityReader, OptionalSecurityFieldsFollowTheirOwnRules) {
  // The two fields treat bad input differently. The haircut takes numbers and booleans only, so
  // the text "2500" leaves it absent. The market value is absent only when missing or null;
  // anything else is present, and reads as 0 when it cannot be understood, as with "n/a" or an
  // empty array.
  struct Case {
    const char* security;
    std::optional<std::int64_t> haircut;
    std::optional<std::int64_t> marketValue;
  } cases[] = {
      {R"({})", std::nullopt, std::nullopt},
      {R"({"effectiveHaircutBps": 2500, "marketValuePaise": 100})", 2500, 100},
      {R"({"effectiveHaircutBps": "2500", "marketValuePaise": "100"})", std::nullopt, 100},
      {R"({"effectiveHaircutBps": 2500.7, "marketValuePaise": 99.9})", 2500, 99},
      {R"({"effectiveHaircutBps": true, "marketValuePaise": false})", 1, 0},
      {R"({"effectiveHaircutBps": null, "marketValuePaise": null})", std::nullopt, std::nullopt},
      {R"({"effectiveHaircutBps": [1], "marketValuePaise": "n/a"})", std::nullopt, 0},
      {R"({"effectiveHaircutBps": {}, "marketValuePaise": []})", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const OvSecurityEligibility s(json::parse(c.security));
    EXPECT_EQ(s.effectiveHaircutBps(), c.haircut) << c.security;
    EXPECT_EQ(s.marketValuePaise(), c.marketValue) << c.security;
  }
}

TEST(OvEligibilityReader, MarketValueSumCountsAbsentAsZeroAndSaturates) {
  // Null and missing are absent, and "n/a" is a present 0; each adds nothing, so the sum is the
  // 250 of the last entry.
  const OvEligibility mixed(json::parse(R"({"securities": [
      {"marketValuePaise": null}, {"marketValuePaise": "n/a"}, {}, {"marketValuePaise": 250}]})"));
  EXPECT_EQ(mixed.marketValuePaise(), 250);
  // Two maximum values would wrap round to -2 in 64 bits, so the sum has to stop at the limit.
  const OvEligibility huge(json::parse(R"({"securities": [
      {"marketValuePaise": 9223372036854775807}, {"marketValuePaise": 9223372036854775807}]})"));
  EXPECT_EQ(huge.marketValuePaise(), std::numeric_limits<std::int64_t>::max());
}

TEST(OvEligibilityReader, SecurityLookupIsExactAndFindsTheFirst) {
  // Duplicates stay in the list and the lookup returns the earliest, hence a contribution of 1 and
  // not 2. Neither the case nor the spaces of the search text are adjusted.
  const OvEligibility e(json::parse(R"({"securities": [
      {"isin": "INF001", "contributionPaise": 1}, {"isin": "INF001", "contributionPaise": 2},
      {"isin": "INF002", "contributionPaise": 3}]})"));
  ASSERT_TRUE(e.security("INF001").has_value());
  EXPECT_EQ(e.security("INF001")->contributionPaise(), 1);
  EXPECT_EQ(e.security("INF002")->contributionPaise(), 3);
  EXPECT_FALSE(e.security("inf001").has_value());
  EXPECT_FALSE(e.security(" INF001").has_value());
  EXPECT_FALSE(e.security("").has_value());
}

TEST(OvLoanDetailsReader, EmptyObjectGivesTheDefaults) {
  const OvLoanDetails d(json::object());
  // Text fields and the rate are absent by default, while amounts are plain zeros, so a caller
  // cannot tell a missing amount from one sent as 0.
  EXPECT_EQ(d, OvLoanDetails());
  EXPECT_FALSE(d.lan());
  EXPECT_FALSE(d.currentStep());
  EXPECT_FALSE(d.applicationStatus());
  EXPECT_FALSE(d.interestRateBps());
  EXPECT_EQ(d.sanctionedPaise(), 0);
  EXPECT_FALSE(d.isLive());
  EXPECT_FALSE(d.hasStarted());
  EXPECT_EQ(d.dueNowPaise(), 0);
}

TEST(OvLoanDetailsReader, ReadsTheLenderKeysIntoTheFields) {
  // Each amount has its own value, so two swapped keys would show up as a mismatch. The last three
  // keys carry the names of accessors and must lose: availablePaise comes from
  // remainingAmountPaise and is 400, not 3.
  const OvLoanDetails d(json::parse(R"({
    "lan": "LAN001", "currentStep": "disbursement", "applicationStatus": "SANCTIONED",
    "sanctionedAmountPaise": 100, "disbursedAmountPaise": 200, "pendingDisbursementPaise": 300,
    "remainingAmountPaise": 400, "drawingPowerPaise": 500, "processingFeesPaise": 600,
    "interestRateBps": 1050, "interestDuePaise": 700, "interestAccruedNotDuePaise": 800,
    "outstandingChargesPaise": 900, "currentMonthlyInterestPaise": 1000,
    "sanctionedPaise": 1, "disbursedPaise": 2, "availablePaise": 3})"));
  EXPECT_EQ(d.lan(), "LAN001");
  EXPECT_EQ(d.currentStep(), "disbursement");
  EXPECT_EQ(d.applicationStatus(), "SANCTIONED");
  const std::int64_t amounts[] = {d.sanctionedPaise(),   d.disbursedPaise(),
                                  d.pendingDisbursementPaise(), d.availablePaise(),
                                  d.drawingPowerPaise(), d.processingFeesPaise(),
                                  d.interestDuePaise(),  d.interestAccruedNotDuePaise(),
                                  d.outstandingChargesPaise(), d.currentMonthlyInterestPaise()};
  // In the same order as amounts; the index printed on failure points into both lists.
  const std::int64_t expected[] = {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(amounts[i], expected[i]) << "amount #" << i;
  EXPECT_EQ(d.interestRateBps(), 1050);
  // 700 of interest due plus 900 of charges. The 800 accrued but not yet due is left out.
  EXPECT_EQ(d.dueNowPaise(), 1600);
}

TEST(OvLoanDetailsReader, FieldNamedKeysAreIgnored) {
  // Not one of these is a key the reader knows, so the record equals a default one, with no
  // fallback from the lender's key to the accessor's name.
  const OvLoanDetails d(json::parse(R"({"availablePaise": 2500, "sanctionedPaise": 1, "disbursedPaise": 2})"));
  EXPECT_EQ(d, OvLoanDetails());
  EXPECT_EQ(OvLoanDetails(json::parse(R"({"remainingAmountPaise": 2500})")).availablePaise(), 2500);
}

TEST(OvLoanDetailsReader, LanAndStepDecideLiveAndStarted) {
  // A loan is live once it has a non-blank lan, and started once it has a lan or a non-blank
  // currentStep. The applicationStatus text plays no part, even when it says LIVE. A lan sent as a
  // number is refused and not converted to text.
  struct Case {
    const char* reply;
    std::optional<std::string> lan;
    bool live;
    bool started;
  } cases[] = {
      {R"({"lan": "   "})", std::nullopt, false, false},
      {R"({"lan": " LAN 9 "})", " LAN 9 ", true, true},
      {R"({"lan": "\t\u00a0"})", std::nullopt, false, false},
      {R"({"lan": 12345})", std::nullopt, false, false},
      {R"({"currentStep": "kyc"})", std::nullopt, false, true},
      {R"({"currentStep": " "})", std::nullopt, false, false},
      {R"({"lan": "L1"})", "L1", true, true},
      {R"({"applicationStatus": "LIVE"})", std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    const OvLoanDetails d(json::parse(c.reply));
    EXPECT_EQ(d.lan(), c.lan) << c.reply;
    EXPECT_EQ(d.isLive(), c.live) << c.reply;
    EXPECT_EQ(d.hasStarted(), c.started) << c.reply;
  }
}

TEST(OvLoanDetailsReader, InterestRateIsAbsentWhenUnreadableAmountsAreZero) {
  struct Case {
    const char* value;
    std::optional<std::int64_t> rate;
    std::int64_t sanctioned;
  } cases[] = {
      {"1050", 1050, 1050},          {R"("1050")", 1050, 1050},
      {R"("+1050")", 1050, 1050},    {"1050.9", 1050, 1050},
      {R"("10.5")", std::nullopt, 0}, {R"("")", std::nullopt, 0},
      {"null", std::nullopt, 0},     {"[]", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const std::string value = c.value;
    // The raw JSON fragment goes under both keys, so one input shows both fallbacks: the quoted
    // "10.5" leaves the rate absent but makes the amount 0.
    const OvLoanDetails d(json::parse(R"({"interestRateBps": )" + value + R"(, "sanctionedAmountPaise": )" + value + "}"));
    EXPECT_EQ(d.interestRateBps(), c.rate) << c.value;
    EXPECT_EQ(d.sanctionedPaise(), c.sanctioned) << c.value;
  }
}

TEST(OvLoanDetailsReader, DueNowAddsInterestAndChargesAndSaturates) {
  EXPECT_EQ(OvLoanDetails(json::parse(R"({"interestDuePaise": 1200, "outstandingChargesPaise": 300})")).dueNowPaise(),
            1500);
  // The exact total lies nine below the smallest 64-bit value, so the result is held at that
  // minimum and does not wrap to a large positive amount.
  EXPECT_EQ(OvLoanDetails(json::parse(R"({"interestDuePaise": -9223372036854775807, "outstandingChargesPaise": -10})"))
                .dueNowPaise(),
            std::numeric_limits<std::int64_t>::min());
}

// Every key, given a value of a kind it cannot use, reads as if it were missing.
TEST(RecordReaders, UnusableValuesFallBackToDefaultsWithoutThrowing) {
  const char* eligibilityKeys[] = {"portfolioEligible", "reasons", "borrowingPowerPaise", "securities"};
  const char* securityKeys[] = {"isin", "eligible", "reasons", "effectiveHaircutBps", "marketValuePaise",
                                "contributionPaise"};
  const char* loanKeys[] = {"lan", "currentStep", "applicationStatus", "sanctionedAmountPaise",
                            "disbursedAmountPaise", "pendingDisbursementPaise", "remainingAmountPaise",
                            "drawingPowerPaise", "processingFeesPaise", "interestRateBps", "interestDuePaise",
                            "interestAccruedNotDuePaise", "outstandingChargesPaise",
                            "currentMonthlyInterestPaise"};
  // Null and objects are kinds that none of the listed keys can use. A filled array is not among
  // them because reasons would accept it.
  const json unusable[] = {nullptr, json::object(), json::object({{"k", {1, 2}}})};
  const OvEligibility noEligibility(json::object());
  const OvSecurityEligibility noSecurity(json::object());
  // These baselines come from empty objects, so equality below means that the bad value left no
  // trace in any compared field.
  const OvLoanDetails noLoan(json::object());
  for (const json& value : unusable) {
    for (const char* key : eligibilityKeys) {
      // The doubled braces make a JSON object with a single member, key to value, so one key is
      // tested at a time.
      EXPECT_EQ(OvEligibility(json{{key, value}}), noEligibility) << key << " = " << value;
    }
    for (const char* key : securityKeys) {
      if (std::string(key) == "marketValuePaise" && !value.is_null()) {
        // Present but unreadable is a present 0, unlike missing or null.
        EXPECT_EQ(OvSecurityEligibility(json{{key, value}}).marketValuePaise(), 0) << value;
        continue;
      }
      EXPECT_EQ(OvSecurityEligibility(json{{key, value}}), noSecurity) << key << " = " << value;
    }
    for (const char* key : loanKeys) {
      EXPECT_EQ(OvLoanDetails(json{{key, value}}), noLoan) << key << " = " << value;
    }
  }
  // Replies that are not objects at all read as empty objects.
  for (const json& notObject : {json::array({json::object()}), json("x"), json(3), json(nullptr)}) {
    EXPECT_EQ(OvEligibility(notObject), noEligibility);
    EXPECT_EQ(OvSecurityEligibility(notObject), noSecurity);
    EXPECT_EQ(OvLoanDetails(notObject), noLoan);
  }
}

}  // namespace
}  // namespace ov
