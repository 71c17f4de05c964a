/*
 * Checks the plain value types a host app passes in or gets back: environments, customers,
 * holdings and journey results. They are built through constructors or named factories and then
 * compared, hashed or described, with no reply parsing involved. Equality is the common thread: it
 * works on field values, keeps absent apart from empty, and is sensitive to letter case.
 * Environment bases are also split by the URL parser to check their parts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "ovjourney/ov_customer.hpp"
#include "ovjourney/ov_environment.hpp"
#include "ovjourney/ov_holding.hpp"
#include "ovjourney/ov_journey_result.hpp"
#include "text/url.hpp"

namespace ov {
namespace {

TEST(OvEnvironmentTest, LocalTakesTheHostTextAsGivenAndAllowsHttp) {
  const auto local = OvEnvironment::local("10.0.2.2:3000");
  ASSERT_TRUE(local.has_value());
  EXPECT_EQ(local->name(), "local");
  EXPECT_EQ(local->apiBase(), "http://10.0.2.2:3000/core");
  EXPECT_TRUE(local->allowsHTTP());
  EXPECT_EQ(OvEnvironment::local("10.0.2.2:8080")->description(),
            "OvEnvironment(local, http://10.0.2.2:8080/core)");
  // Not lower-cased or trimmed.
  EXPECT_EQ(OvEnvironment::local("Sandbox.Local")->apiBase(), "http://Sandbox.Local/core");
}

TEST(OvEnvironmentTest, LocalRefusesHostTextThatMakesNoUrl) {
  // Some entries break the URL outright, such as an unclosed bracket, a port above 65535 or a bad
  // percent escape. Others would parse but put more than a host and port into the base: a scheme,
  // path, user, query or fragment.
  for (const char* host : {"bad host", "a b:80", "[::1", "host:99999", "x%zz", "", ":8080", "http://x", "x/y",
                           "u@x", "x?q=1", "x#f"}) {
    EXPECT_FALSE(OvEnvironment::local(host).has_value()) << host;
  }
}

TEST(OvEnvironmentTest, PresetsAreSharedHttpsCoreBasesWithoutPlainHttp) {
  // The factories return references, so their addresses can be kept here and compared further
  // down. This list and names run in the same order.
  const OvEnvironment* presets[] = {&OvEnvironment::prod(), &OvEnvironment::uat(), &OvEnvironment::dev()};
  const char* names[] = {"prod", "uat", "dev"};
  for (int i = 0; i < 3; ++i) {
    const OvEnvironment& env = *presets[i];
    EXPECT_EQ(env.name(), names[i]);
    EXPECT_FALSE(env.allowsHTTP()) << names[i];
    // Only the shape of the base is checked, so a preset's host can change without touching this
    // test.
    const auto base = Url::parse(env.apiBase());
    ASSERT_TRUE(base.has_value()) << env.apiBase();
    EXPECT_EQ(base->scheme(), "https");
    ASSERT_TRUE(base->host().has_value());
    EXPECT_FALSE(base->host()->empty());
    EXPECT_EQ(base->path(), "/core");
    EXPECT_EQ(env.description(), "OvEnvironment(" + env.name() + ", " + env.apiBase() + ")");
  }
  EXPECT_EQ(&OvEnvironment::prod(), &OvEnvironment::prod());  // built once
  EXPECT_EQ(OvEnvironment::prod(), OvEnvironment::prod());
  EXPECT_NE(OvEnvironment::prod(), OvEnvironment::uat());
  EXPECT_NE(OvEnvironment::uat(), OvEnvironment::dev());
  EXPECT_EQ(OvEnvironment::local("h:1"), OvEnvironment::local("h:1"));
  // Also guards the line above: two refused hosts would compare equal as empty optionals, but
  // would then fail here.
  EXPECT_NE(OvEnvironment::local("h:1"), OvEnvironment::local("h:2"));
}

TEST(OvCustomerTest, ComparesAllSixFieldsAndTellsAbsentFromEmpty) {
  const OvCustomer base("P1", "C1", "9999999999", "a@b.in", "ABCDE1234F", "1201");
  EXPECT_EQ(base, OvCustomer("P1", "C1", "9999999999", "a@b.in", "ABCDE1234F", "1201"));
  // Each entry changes one field of base, so a field left out of the comparison would let one of
  // them pass as equal. The second differs in letter case only, and the fourth has an empty email
  // where base has a real one.
  const OvCustomer differing[] = {
      OvCustomer("P2", "C1", "9999999999", "a@b.in", "ABCDE1234F", "1201"),
      OvCustomer("P1", "c1", "9999999999", "a@b.in", "ABCDE1234F", "1201"),
      OvCustomer("P1", "C1", std::nullopt, "a@b.in", "ABCDE1234F", "1201"),
      OvCustomer("P1", "C1", "9999999999", "", "ABCDE1234F", "1201"),
      OvCustomer("P1", "C1", "9999999999", "a@b.in", "ABCDE1234G", "1201"),
      OvCustomer("P1", "C1", "9999999999", "a@b.in", "ABCDE1234F", std::nullopt),
  };
  for (const auto& other : differing) EXPECT_NE(base, other);
  EXPECT_NE(OvCustomer("P1", "C1", std::nullopt, std::nullopt), OvCustomer("P1", "C1", std::nullopt, ""));
  EXPECT_EQ(OvCustomer("P1", "C1"), OvCustomer("P1", "C1", std::nullopt, std::nullopt, std::nullopt, std::nullopt));
  // Nothing is trimmed at construction.
  EXPECT_EQ(OvCustomer(" P1 ", "C1").externalPartnerId(), " P1 ");
}

TEST(OvHoldingTest, EqualityIsNumericAndHashAgreesWithIt) {
  const OvHolding zero("INF001", 0.0);
  const OvHolding negativeZero("INF001", -0.0);
  EXPECT_EQ(zero, negativeZero);
  // Equal keys must hash alike or a hash set can miss them. 0.0 and -0.0 are equal but differ in
  // their bits, so hashing the raw bits would break this.
  EXPECT_EQ(std::hash<OvHolding>{}(zero), std::hash<OvHolding>{}(negativeZero));
  EXPECT_NE(OvHolding("INF001", 1.5), OvHolding("inf001", 1.5));
  EXPECT_NE(OvHolding("INF001", 1.5), OvHolding("INF001", 1.25));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const OvHolding notANumber("INF001", nan);
  // Compares an object with itself, so a shortcut that treats the same address as equal would fail
  // here. NaN is unequal even to itself.
  EXPECT_FALSE(notANumber == notANumber);
  EXPECT_NE(notANumber, OvHolding("INF001", nan));

  std::unordered_set<OvHolding> set{zero, OvHolding("INF001", 2.5), OvHolding("INF002", 2.5)};
  EXPECT_EQ(set.size(), 3u);
  EXPECT_EQ(set.count(negativeZero), 1u);
  EXPECT_EQ(set.count(OvHolding("INF002", 2.5)), 1u);
  EXPECT_EQ(set.count(OvHolding("INF003", 2.5)), 0u);
  // Equal to the zero holding already stored, so the insert changes nothing and the size stays 3.
  set.insert(negativeZero);
  EXPECT_EQ(set.size(), 3u);
}

TEST(OvJourneyResultTest, EqualityNeedsTheSameCaseAndPayload) {
  const OvJourneyResult live = OvJourneyResult::completed("live", "LAN1", "APP1");
  EXPECT_EQ(live, OvJourneyResult::completed("live", "LAN1", "APP1"));
  EXPECT_NE(live, OvJourneyResult::completed("live", "LAN1", std::nullopt));
  EXPECT_NE(live, OvJourneyResult::completed("live", std::nullopt, "APP1"));
  EXPECT_NE(OvJourneyResult::completed("live"), OvJourneyResult::exited());
  EXPECT_EQ(OvJourneyResult::exited(), OvJourneyResult::exited(std::nullopt));
  EXPECT_NE(OvJourneyResult::exited(), OvJourneyResult::exited("kyc"));
  // The error code enum is turned into its text form, so a result built from loadFailed equals one
  // built from the string LOAD_FAILED.
  EXPECT_EQ(OvJourneyResult::failed(OvJourneyErrorCode::loadFailed, "m"),
            OvJourneyResult::failed("LOAD_FAILED", "m"));
  EXPECT_NE(OvJourneyResult::failed("LOAD_FAILED", "m"), OvJourneyResult::failed("LOAD_FAILED", "n"));
  EXPECT_NE(OvJourneyResult::failed("LOAD_FAILED", "m"), OvJourneyResult::failed("LINK_FAILED", "m"));
  // Same payload texts in different cases are still different results.
  EXPECT_NE(OvJourneyResult::exited("x"), OvJourneyResult::completed("x"));
}

TEST(OvJourneyResultTest, OnlyCompletedWithExactlyLiveIsLive) {
  // The status must match exactly, with no case folding or trimming. No lan is needed, and having
  // one does not help: pending with LAN1 is not live.
  EXPECT_TRUE(OvJourneyResult::completed("live").isLive());
  EXPECT_FALSE(OvJourneyResult::completed("LIVE").isLive());
  EXPECT_FALSE(OvJourneyResult::completed("live ").isLive());
  EXPECT_FALSE(OvJourneyResult::completed("pending", "LAN1").isLive());
  EXPECT_FALSE(OvJourneyResult::exited("live").isLive());
  EXPECT_FALSE(OvJourneyResult::failed("live", "live").isLive());
}

TEST(OvJourneyResultTest, CaseAccessorsAndDescription) {
  const auto result = OvJourneyResult::completed("live", "LAN1");
  // The accessor gives null for any other case, so this stops the test before the pointer is
  // followed.
  ASSERT_NE(result.asCompleted(), nullptr);
  EXPECT_EQ(result.asCompleted()->lan, "LAN1");
  EXPECT_EQ(result.asExited(), nullptr);
  EXPECT_EQ(result.asFailed(), nullptr);
  // An absent optional is written as nil and not left out.
  EXPECT_EQ(result.description(), "completed(status: live, lan: LAN1, applicationId: nil)");
  EXPECT_EQ(OvJourneyResult::exited("kyc").description(), "exited(lastStep: kyc)");
  EXPECT_EQ(OvJourneyResult::failed("LINK_FAILED", "No link.").description(),
            "failed(code: LINK_FAILED, message: No link.)");
}

}  // namespace
}  // namespace ov
