// Clients are independent instances: each has its own executor, configuration
// and transport, and the shared one behind OvJourney is left alone.

#include <gtest/gtest.h>

#include "api/scripted_transport.hpp"
#include "journey/journey_doubles.hpp"
#include "ovjourney/client.hpp"
#include "ovjourney/ov_journey.hpp"
#include "ovjourney/testing/manual_executor.hpp"

namespace ov {
namespace {

using testing::ScriptedTransport;

// Answers before the signer call returns, so no test here has to wait for signing.
OvSigner signer() {
  return [](const OvSignRequest&, std::stop_token, auto done) { done(std::string("sig")); };
}

// Hands `start` a completion that stores the result, then runs the tasks of `ui` until it is
// there. This wait does not run tasks posted to another executor, so it also shows which one
// answered. With no result the test is marked failed and an error is returned, so the caller can
// carry on.
template <class T, class Start>
Result<T> await(ManualExecutor& ui, Start start) {
  std::optional<Result<T>> out;
  start([&](Result<T> r) { out = std::move(r); });
  EXPECT_TRUE(ui.runUntil([&] { return out.has_value(); }));
  return out ? std::move(*out) : Result<T>(OvAPIError("no result"));
}

// Client b is left unconfigured at first, then refused a blank client id, and configured after
// both, so settings leaking from a would show up in it at either stage.
TEST(Client, TwoClientsKeepTheirOwnConfigurationExecutorAndTransport) {
  auto uiA = ManualExecutor::create();
  auto uiB = ManualExecutor::create();
  auto a = Client::create();
  auto b = Client::create();
  a->setUiExecutor(uiA);
  b->setUiExecutor(uiB);
  auto transportA = std::make_shared<ScriptedTransport>();
  auto transportB = std::make_shared<ScriptedTransport>();

  ASSERT_TRUE(a->configure(OvEnvironment::uat(), "Acme", "client-a", "acme://done", signer(), false, transportA));
  EXPECT_TRUE(a->isConfigured());
  EXPECT_FALSE(b->isConfigured());
  EXPECT_EQ(b->partnerName(), "your app");
  EXPECT_FALSE(OvJourney::isConfigured()) << "configuring a client of its own touched the shared one";

  // The unconfigured client answers on its own executor with its own error.
  auto unconfigured = await<OvLoanDetails>(*uiB, [&](auto done) { b->fetchLoanDetails({"p", "c"}, done); });
  ASSERT_FALSE(unconfigured);
  EXPECT_EQ(unconfigured.error().message, "Orvik Samel is not set up. Call OvJourney.configure first.");
  EXPECT_EQ(unconfigured.error().kind, OvAPIError::Kind::configuration);
  auto bad = b->configure(OvEnvironment::dev(), "Beta", " ", "beta://done", signer(), false, transportB);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, OvAPIError::Kind::configuration);
  // The single holding has quantity 0 and is dropped, so the check fails on its input before a
  // request is sent; the count of one for transportA further down depends on that.
  auto nothing = await<OvEligibility>(*uiA, [&](auto done) { a->checkEligibility({{"INF1", 0}}, done); });
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().kind, OvAPIError::Kind::invalidInput);

  ASSERT_TRUE(b->configure(OvEnvironment::dev(), "Beta", "client-b", "beta://done", signer(), false, transportB));
  // The two links differ, so a mix-up between the clients' transports would return the wrong code.
  transportA->script(ScriptedTransport::json(200, R"({"isSuccess":true,"data":{"redirectUrl":"https://a/sso?code=1"}})"));
  transportB->script(ScriptedTransport::json(200, R"({"isSuccess":true,"data":{"redirectUrl":"https://b/sso?code=2"}})"));
  auto linkA = await<std::string>(*uiA, [&](auto done) { a->signInLink({"p", "c"}, std::nullopt, done); });
  auto linkB = await<std::string>(*uiB, [&](auto done) { b->signInLink({"p", "c"}, std::nullopt, done); });
  ASSERT_TRUE(linkA);
  ASSERT_TRUE(linkB);
  EXPECT_EQ(linkA.value(), "https://a/sso?code=1");
  EXPECT_EQ(linkB.value(), "https://b/sso?code=2");
  ASSERT_EQ(transportA->requests().size(), 1u);
  ASSERT_EQ(transportB->requests().size(), 1u);
  // rfind with position 0 can match only at the start, so a result of 0 means the URL begins with
  // the API base of that client's own environment.
  EXPECT_EQ(transportA->requests()[0].url.rfind(OvEnvironment::uat().apiBase(), 0), 0u);
  EXPECT_EQ(transportB->requests()[0].url.rfind(OvEnvironment::dev().apiBase(), 0), 0u);
}

// Neither a platform nor a configuration is set. The missing configuration is what gets reported,
// through the executor: nothing inside launch, then one result once the queue has run.
TEST(Client, WithoutAPlatformNothingIsPendingAndLaunchFailsOnce) {
  auto ui = ManualExecutor::create();
  auto c = Client::create();
  c->setUiExecutor(ui);
  EXPECT_FALSE(c->hasPendingJourney());
  std::vector<OvJourneyResult> results;
  c->launch({"p", "c"}, std::nullopt, nullptr, {}, [&](OvJourneyResult r) { results.push_back(std::move(r)); });
  EXPECT_TRUE(results.empty()) << "answered inside the call";
  ui->runUntilIdle();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], OvJourneyResult::failed(OvJourneyFailure::notConfigured,
                                                "Call OvJourney.configure before launch."));
  EXPECT_EQ(results[0].asFailed()->failure(), OvJourneyFailure::notConfigured);
  // An unknown failure name gives no value instead of a default failure.
  EXPECT_EQ(journeyFailure("SOMETHING_ELSE"), std::nullopt);
}

// A journey is pending while this process shows one, or when an instance
// that has ended left its mark; a live instance's journey is its own.
TEST(Client, HasPendingJourneyCountsOwnJourneysAndThoseOfEndedInstances) {
  struct Case {
    std::string name;
    std::function<void(test::MemoryStore&)> arrange;
    bool pending;
  };
  const std::vector<Case> cases = {
      {"nothing", [](test::MemoryStore&) {}, false},
      {"an older version's mark", [](test::MemoryStore& s) { s.setBool(OvJourney::pendingKey, true); }, true},
      {"a running instance's journey", [](test::MemoryStore& s) { s.addOtherProcessMark("b"); }, false},
      {"an instance that ended on its journey",
       [](test::MemoryStore& s) {
         // The mark alone does not count while its owner runs, as the case above shows; ending the
         // owner turns the same mark into a pending journey.
         s.addOtherProcessMark("b");
         s.endOtherProcess("b");
       },
       true},
      {"this process's journey", [](test::MemoryStore& s) { s.addPendingMark(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new store for each case keeps marks from one arrangement out of the next. It is the one
    // platform part set, so the answer must come from it.
    auto store = std::make_shared<test::MemoryStore>();
    c.arrange(*store);
    auto client = Client::create();
    OvPlatform platform;
    platform.store = store;
    client->setPlatform(platform);
    EXPECT_EQ(client->hasPendingJourney(), c.pending);
  }
}

}  // namespace
}  // namespace ov
