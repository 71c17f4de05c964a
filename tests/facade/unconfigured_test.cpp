/*
 * Checks how the static OvJourney facade behaves before a successful configure. Requests must
 * report one shared error through their callbacks, and the getters must give their defaults. The
 * facade's state is process-wide, so these checks rely on no earlier configuration being left in
 * place.
 */
#include "facade/facade_harness.hpp"

namespace ov {
namespace {

// Compared as a whole error value, so a change to what the facade reports must be matched here.
const OvAPIError kNotConfigured("Orvik Samel is not set up. Call OvJourney.configure first.");

TEST(FacadeUnconfigured, DefaultsAndEveryRequestFailsWithoutSending) {
  testing::FacadeHarness h;
  EXPECT_FALSE(OvJourney::isConfigured());
  EXPECT_FALSE(OvJourney::environment());
  EXPECT_EQ(OvJourney::partnerName(), "your app");
  EXPECT_FALSE(OvJourney::debug());
  EXPECT_EQ(OvJourney::maxHoldings(), 200u);

  // The configuration test comes before the holdings test.
  EXPECT_EQ(h.await<OvEligibility>([](auto c) { OvJourney::checkEligibility({}, c); }).error(), kNotConfigured);
  EXPECT_EQ(h.await<OvEligibility>([](auto c) { OvJourney::checkEligibility({OvHolding("INF1", 1)}, c); }).error(),
            kNotConfigured);
  EXPECT_EQ(h.await<std::string>([](auto c) { OvJourney::signInLink(OvCustomer("p", "c"), 100.0, c); }).error(),
            kNotConfigured);
  EXPECT_EQ(h.await<OvLoanDetails>([](auto c) { OvJourney::fetchLoanDetails(OvCustomer("p", "c"), c); }).error(),
            kNotConfigured);
}

TEST(FacadeUnconfigured, FailedConfigureStoresNothing) {
  testing::FacadeHarness h;
  auto r = OvJourney::configure(OvEnvironment::uat(), "Acme", "  ", "notaurl", nullptr, true, h.transport);
  ASSERT_FALSE(r);
  EXPECT_FALSE(OvJourney::isConfigured());
  // "Acme" was passed above, so a configure that stored the name before failing would show up
  // here.
  EXPECT_EQ(OvJourney::partnerName(), "your app");
  EXPECT_FALSE(OvJourney::debug());
}

TEST(FacadeUnconfigured, WithoutAUiExecutorRequestsFailAtOnce) {
  OvJourney::setUiExecutor(nullptr);
  std::optional<Result<OvLoanDetails>> out;
  OvJourney::fetchLoanDetails(OvCustomer("p", "c"), [&](Result<OvLoanDetails> r) { out = r; });
  // Nothing runs between the call and this check, so the callback must fire before
  // fetchLoanDetails returns. The assertion also keeps the next line from dereferencing an empty
  // optional.
  ASSERT_TRUE(out);
  EXPECT_EQ(out->error(), kNotConfigured);
}

}  // namespace
}  // namespace ov
