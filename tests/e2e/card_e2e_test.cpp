// The card's GTK widget in a host window against the sandbox lender: it
// checks when mapped, shows the limit, opens a real journey from its button
// and checks again when the host replaces the holdings.

#include <gtest/gtest.h>

#include <algorithm>

#include "journey_harness.hpp"
#include "ovjourney/format.hpp"
#include "ovjourney/gtk/eligibility_card_view.hpp"

namespace ovtest {
namespace {

using ov::OvEligibility;
using ov::OvHolding;

void collectLabels(GtkWidget* w, std::vector<std::string>& out) {
  if (GTK_IS_LABEL(w)) out.emplace_back(gtk_label_get_text(GTK_LABEL(w)));
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) collectLabels(c, out);
}
bool shows(GtkWidget* root, const std::string& text) {
  std::vector<std::string> all;
  collectLabels(root, all);
  return std::find(all.begin(), all.end(), text) != all.end();
}

struct Seen {
  std::vector<OvEligibility> checked;
  std::vector<ov::OvAPIError> errors;
  std::vector<ov::OvJourneyResult> finished;
  std::vector<std::string> events;
};

TEST(CardE2E, MappedCardChecksOpensAJourneyAndRechecksNewHoldings) {
  auto& world = JourneyWorld::get();
  world.web().setScenario("happy", /*autoAdvance=*/true);
  const std::size_t requestsBefore = world.sandbox().requestCount(ovsandbox::Endpoint::Eligibility);

  auto seen = std::make_shared<Seen>();
  const std::vector<OvHolding> portfolio = {OvHolding("INF000X00001", 500), OvHolding("INF000X00005", 100)};
  ov::gtk::OvEligibilityCardView card({
      .holdings = portfolio,
      .customer = {"ovdemo", "cust-new"},
      .style = ov::OvCardStyle::dark(),
      .onEligibilityChecked = [seen](const OvEligibility& e) { seen->checked.push_back(e); },
      .onJourneyFinished = [seen](const ov::OvJourneyResult& r) { seen->finished.push_back(r); },
      .onError = [seen](const ov::OvAPIError& e) { seen->errors.push_back(e); },
      .onEvent = [seen](const std::string& name, const nlohmann::json&) { seen->events.push_back(name); },
  });
  EXPECT_EQ(card.holdings(), portfolio);

  // Nothing happens until the widget is on screen.
  JourneyWorld::settle(std::chrono::milliseconds(100));
  EXPECT_EQ(world.sandbox().requestCount(ovsandbox::Endpoint::Eligibility), requestsBefore);

  GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_margin_start(page, 16);
  gtk_widget_set_margin_end(page, 16);
  gtk_widget_set_margin_top(page, 16);
  gtk_box_append(GTK_BOX(page), card.widget());
  gtk_window_set_child(world.hostWindow(), page);

  ASSERT_TRUE(JourneyWorld::runUntil([&] { return shows(card.widget(), "PRE-APPROVED"); }))
      << (seen->errors.empty() ? "" : seen->errors.front().message);
  ASSERT_EQ(seen->checked.size(), 1u);
  const OvEligibility& result = seen->checked.front();
  EXPECT_TRUE(result.isEligible());
  EXPECT_TRUE(shows(card.widget(), ov::formatINR(result.borrowingPowerPaise())));
  EXPECT_TRUE(shows(card.widget(), "1 of 2 holdings count towards your limit"));
  EXPECT_EQ(world.sandbox().requestCount(ovsandbox::Endpoint::Eligibility), requestsBefore + 1);
  // Its natural height, not the whole window, once laid out.
  JourneyWorld::settle(std::chrono::milliseconds(100));
  EXPECT_LT(gtk_widget_get_height(card.widget()), 400);
  EXPECT_GT(gtk_widget_get_height(card.widget()), 150);

  // The real button: enabled, focusable, named; two quick activations open one journey.
  GtkWidget* button = findButton(card.widget(), "Get loan");
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(gtk_widget_get_sensitive(button));
  EXPECT_TRUE(gtk_widget_get_focusable(button));
  gtk_widget_activate(button);
  gtk_widget_activate(button);
  ASSERT_TRUE(JourneyWorld::runUntil([&] { return world.shownScreens().size() == 1; }));
  // While the journey runs the button spins and is disabled.
  JourneyWorld::settle(std::chrono::milliseconds(50));
  EXPECT_EQ(findButton(card.widget(), "Get loan"), nullptr);
  EXPECT_FALSE(shows(card.widget(), "Get loan"));

  ASSERT_TRUE(JourneyWorld::runUntil([&] { return !seen->finished.empty(); }));
  JourneyWorld::settle();
  ASSERT_EQ(seen->finished.size(), 1u);
  EXPECT_TRUE(seen->finished.front().isLive()) << seen->finished.front().description();
  EXPECT_EQ(std::count(seen->events.begin(), seen->events.end(), "journey.started"), 1);
  EXPECT_TRUE(world.shownScreens().empty());
  // The journey asked for the borrowing power in rupees.
  const auto signIn = world.sandbox().lastRequest();
  ASSERT_TRUE(signIn);
  EXPECT_NE(signIn->path.find("/api/v1/auth/sso/initiate"), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(signIn->body)["Sso"]["LoanAmount"], result.borrowingPowerPaise() / 100);

  // Back to eligible, same limit, and no new check after the journey.
  ASSERT_TRUE(JourneyWorld::runUntil([&] { return findButton(card.widget(), "Get loan") != nullptr; }));
  EXPECT_TRUE(shows(card.widget(), ov::formatINR(result.borrowingPowerPaise())));
  EXPECT_EQ(world.sandbox().requestCount(ovsandbox::Endpoint::Eligibility), requestsBefore + 1);

  // The same holdings again: no check. Others: a new check with them.
  card.setHoldings(portfolio);
  JourneyWorld::settle(std::chrono::milliseconds(200));
  EXPECT_EQ(world.sandbox().requestCount(ovsandbox::Endpoint::Eligibility), requestsBefore + 1);
  const std::vector<OvHolding> lockedIn = {OvHolding("INF000X00005", 100)};
  card.setHoldings(lockedIn);
  EXPECT_EQ(card.holdings(), lockedIn);
  ASSERT_TRUE(JourneyWorld::runUntil([&] { return shows(card.widget(), "NOT ELIGIBLE YET"); }));
  EXPECT_EQ(world.sandbox().requestCount(ovsandbox::Endpoint::Eligibility), requestsBefore + 2);
  const auto last = world.sandbox().lastRequest();
  ASSERT_TRUE(last);
  EXPECT_EQ(nlohmann::json::parse(last->body)["securities"].size(), 1u);
  ASSERT_EQ(seen->checked.size(), 2u);
  EXPECT_FALSE(seen->checked.back().isEligible());
  GtkWidget* disabled = findButton(card.widget(), "Get loan");
  ASSERT_NE(disabled, nullptr);
  EXPECT_FALSE(gtk_widget_get_sensitive(disabled));
  EXPECT_TRUE(seen->errors.empty());

  gtk_window_set_child(world.hostWindow(), nullptr);
}

}  // namespace
}  // namespace ovtest
