// The sandbox's web journey as a browser meets it, over real loopback HTTP:
// whose return link a journey ends at, that each customer's progress is their
// own, the hostile frames and pages it can serve, a sign-in that stalls, and
// that a busy port is refused rather than shared.

#include <gtest/gtest.h>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ovjourney_sandbox/sandbox.hpp"
#include "ovjourney_sandbox/signing.hpp"
#include "ovjourney_sandbox/web_journey.hpp"

namespace {

using nlohmann::json;
using ovsandbox::CustomerKey;
using ovsandbox::Endpoint;
using ovsandbox::Sandbox;
using ovsandbox::WebJourney;

using namespace std::chrono_literals;

const std::string kSecret = "web-journey-test-" + ovsandbox::randomHex(8);
// The sandbox's clock and the requests' timestamps agree on this instant.
const std::chrono::system_clock::time_point kNow =
    std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + 7h + 8min + 9s + 123ms;

// One signed-in browser: the session cookie of one sign-in link.
struct Browser {
  std::string cookie;
  std::string landedAt;  // where the sign-in sent it
};

struct WebJourneyTest : ::testing::Test {
  Sandbox sandbox{Sandbox::Options{.threads = 4, .now = [] { return kNow; }}};
  std::unique_ptr<WebJourney> journey;
  std::unique_ptr<httplib::Client> http;
  int signed_ = 0;

  void start(const std::string& scenario, bool hostileFrames = false) {
    sandbox.addClient("app-a", kSecret, "appa://loan-done");
    sandbox.addClient("app-b", kSecret);  // no return link of its own
    journey = std::make_unique<WebJourney>(
        WebJourney::Options{.returnUrl = "fallback://done", .scenario = scenario, .hostileFrames = hostileFrames});
    journey->install(sandbox);
    ASSERT_TRUE(sandbox.start()) << sandbox.startError();
    http = std::make_unique<httplib::Client>(sandbox.baseUrl());
  }

  // The sandbox's other origin: the same server under its other loopback name.
  std::string otherBase() const { return "http://localhost:" + std::to_string(sandbox.port()); }

  // Asks the API for a sign-in link as `client`; its path on the sandbox.
  std::string link(const std::string& client, const CustomerKey& customer,
                   std::optional<std::int64_t> amountRupees = std::nullopt) {
    json sso{{"Embedded", true},
             {"ExternalCustomerRef", customer.customerRef},
             {"ExternalPartnerId", customer.partnerId},
             {"UserType", "Customer"}};
    if (amountRupees) sso["LoanAmount"] = *amountRupees;
    const std::string url = post(client, Endpoint::SignIn, json{{"Sso", sso}}).value("redirectUrl", "");
    return url.size() > sandbox.baseUrl().size() ? url.substr(sandbox.baseUrl().size()) : url;
  }

  // The loan record the API gives for `customer`.
  json loanOf(const CustomerKey& customer) {
    return post("app-a", Endpoint::CustomerDetails,
                json{{"externalPartnerId", customer.partnerId}, {"externalCustomerId", customer.customerRef}});
  }

  // A signed API request as `client`; the reply's "data".
  json post(const std::string& client, Endpoint endpoint, const json& request) {
    const std::string body = request.dump();
    const std::string path = ovsandbox::endpointPath(endpoint);
    // A request of its own each time, as a client signs it: the sandbox refuses replays.
    const std::string ts = ovsandbox::timestampText(kNow + std::chrono::milliseconds(++signed_));
    httplib::Headers h{{"X-Client-Id", client},
                       {"X-Timestamp", ts},
                       {"X-Signature", ovsandbox::hmacSha256Hex(kSecret, ovsandbox::signingText("POST", path, ts, body))}};
    auto reply = http->Post(("/core" + path).c_str(), h, body, "application/json");
    EXPECT_TRUE(reply && reply->status == 200) << (reply ? reply->body : "no reply");
    if (!reply || reply->status != 200) return json::object();
    return json::parse(reply->body)["data"];
  }

  // Asks the API for a sign-in link as `client` and opens it.
  Browser signIn(const std::string& client, const CustomerKey& customer,
                 std::optional<std::int64_t> amountRupees = std::nullopt) {
    auto opened = http->Get(link(client, customer, amountRupees).c_str());
    EXPECT_TRUE(opened && opened->status == 302);
    if (!opened) return {};
    Browser b;
    b.landedAt = opened->get_header_value("Location");
    const std::string cookie = opened->get_header_value("Set-Cookie");
    b.cookie = cookie.substr(0, cookie.find(';'));
    return b;
  }

  // The step page as `b` gets it: its status, its "next" link, or where it redirects.
  struct Page {
    int status = 0;
    std::string location;
    std::string next;
    std::string html;
  };
  Page open(const Browser& b, const std::string& step) {
    auto r = http->Get(("/loan-process/" + step).c_str(), httplib::Headers{{"Cookie", b.cookie}});
    Page p;
    if (!r) return p;
    p.status = r->status;
    p.html = r->body;
    p.location = r->get_header_value("Location");
    const std::string marker = "id=\"next\" class=\"button\" href=\"";
    if (auto at = r->body.find(marker); at != std::string::npos) {
      at += marker.size();
      p.next = r->body.substr(at, r->body.find('"', at) - at);
    }
    return p;
  }
};

// Reaching the last page books the loan: live, with the amount the link
// asked for as its limit (a default when none), under ids of its own.
TEST_F(WebJourneyTest, AJourneyThatReachesItsEndBooksALoanForThatCustomer) {
  start("happy");
  struct Case {
    const char* customerRef;
    std::optional<std::int64_t> amountRupees;
    std::int64_t limitPaise;
  };
  std::vector<std::string> lans, applicationIds;
  for (const Case& c : {Case{"cust-asked", 250'000, 25'000'000}, Case{"cust-default", std::nullopt, 20'000'000}}) {
    SCOPED_TRACE(c.customerRef);
    const CustomerKey customer{"ovdemo", c.customerRef};
    Browser b = signIn("app-a", customer, c.amountRupees);
    for (const std::string& step : {"onboarding", "holdings", "set-limit", "kyc"}) {
      EXPECT_EQ(open(b, step).status, 200);
      EXPECT_EQ(loanOf(customer), json::object()) << "booked at " << step;
    }
    const Page last = open(b, "disbursement");
    const json loan = loanOf(customer);
    ASSERT_TRUE(journey->lastLoanAccountNumber() && journey->lastApplicationId());
    EXPECT_EQ(loan["lan"], *journey->lastLoanAccountNumber());
    EXPECT_EQ(loan["applicationStatus"], "ACTIVE");
    EXPECT_EQ(loan["sanctionedAmountPaise"], c.limitPaise);
    EXPECT_EQ(loan["remainingAmountPaise"], c.limitPaise);
    EXPECT_EQ(loan["disbursedAmountPaise"], 0);
    EXPECT_EQ(last.next, "appa://loan-done?status=live&amp;lan=" + *journey->lastLoanAccountNumber());
    EXPECT_NE(last.html.find("\"applicationId\":\"" + *journey->lastApplicationId() + "\""), std::string::npos);
    // Coming back to the last page books nothing more.
    EXPECT_EQ(open(b, "disbursement").next, last.next);
    lans.push_back(*journey->lastLoanAccountNumber());
    applicationIds.push_back(*journey->lastApplicationId());
  }
  EXPECT_NE(lans[0], lans[1]);
  EXPECT_NE(applicationIds[0], applicationIds[1]);
}

TEST_F(WebJourneyTest, EndsAtTheReturnLinkOfTheClientThatAskedForTheLink) {
  start("happy");
  struct Case {
    const char* client;
    const char* customerRef;
    const char* expected;
  };
  for (const Case& c : {Case{"app-a", "cust-a", "appa://loan-done?status=live&amp;lan=OSL000123"},
                        Case{"app-b", "cust-b", "fallback://done?status=live&amp;lan=OSL000124"}}) {
    SCOPED_TRACE(c.client);
    Browser b = signIn(c.client, {"ovdemo", c.customerRef});
    EXPECT_EQ(b.landedAt, "/loan-process/onboarding");
    Page last = open(b, "disbursement");
    EXPECT_EQ(last.status, 200);
    EXPECT_EQ(last.next, c.expected);
  }
  EXPECT_EQ(sandbox.returnUrl("app-a"), std::optional<std::string>("appa://loan-done"));
  EXPECT_EQ(sandbox.returnUrl("app-b"), std::nullopt);
  EXPECT_EQ(sandbox.returnUrl("nobody"), std::nullopt);
}

TEST_F(WebJourneyTest, EachCustomersProgressIsTheirOwn) {
  start("login-redirect");
  const CustomerKey ana{"ovdemo", "ana"}, ben{"ovdemo", "ben"};
  Browser a = signIn("app-a", ana);
  Browser b = signIn("app-a", ben);
  ASSERT_EQ(a.landedAt, "/loan-process/onboarding");
  ASSERT_EQ(b.landedAt, "/loan-process/onboarding");

  // Ana's session is dropped on her way to "holdings"...
  EXPECT_EQ(open(a, "holdings").location, "/login?next=/loan-process/holdings");
  EXPECT_EQ(open(a, "onboarding").location, "/login?next=/loan-process/onboarding");
  // ...Ben's is untouched, and he still has his own drop to come.
  EXPECT_EQ(open(b, "onboarding").status, 200);
  EXPECT_EQ(open(b, "holdings").location, "/login?next=/loan-process/holdings");

  // Ana signs in again and resumes where she was going; her drop is spent.
  Browser a2 = signIn("app-a", ana);
  EXPECT_EQ(a2.landedAt, "/loan-process/holdings");
  EXPECT_EQ(open(a2, "holdings").status, 200);
  EXPECT_EQ(open(a2, "set-limit").status, 200);
  // A newcomer starts at the beginning, whatever the others reached.
  EXPECT_EQ(signIn("app-a", {"ovdemo", "cara"}).landedAt, "/loan-process/onboarding");
  EXPECT_EQ(journey->resumeStep(ana), std::optional<std::string>("set-limit"));
  EXPECT_EQ(journey->resumeStep(ben), std::optional<std::string>("holdings"));

  // A new run starts everyone afresh.
  ASSERT_TRUE(journey->setScenario("happy", false));
  EXPECT_EQ(journey->resumeStep(ana), std::nullopt);
  EXPECT_EQ(signIn("app-a", ana).landedAt, "/loan-process/onboarding");
}

// With hostile frames on, every page with a body ends with the two frames
// from the other origin, given the return link of the page's session (the
// journey's own without one); with them off, there are none.
TEST_F(WebJourneyTest, HostileFramesEndEveryPageWithABodyWhenOn) {
  start("happy");
  const Browser b = signIn("app-a", {"ovdemo", "cust-a"});
  auto get = [&](const std::string& path) {
    auto r = http->Get(path.c_str());
    return r ? r->body : std::string();
  };
  struct Case {
    const char* name;
    std::function<std::string()> html;
    const char* returnLink;  // as the frames' URL carries it
  };
  const std::vector<Case> cases = {
      {"step page", [&] { return open(b, "holdings").html; }, "appa%3A%2F%2Floan-done"},
      {"login page", [&] { return get("/login"); }, "fallback%3A%2F%2Fdone"},
      {"partner page", [&] { return get("/partner/consent"); }, "fallback%3A%2F%2Fdone"},
      {"dead sign-in link", [&] { return get("/sso?code=spent"); }, "fallback%3A%2F%2Fdone"},
      {"hostile page", [&] { return get("/partner/hostile?r=appa%3A%2F%2Floan-done"); }, "appa%3A%2F%2Floan-done"},
  };
  for (bool on : {false, true}) {
    journey->setHostileFrames(on);
    EXPECT_EQ(journey->hostileFrames(), on);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (on ? ", frames on" : ", frames off"));
      const std::string html = c.html();
      ASSERT_NE(html.find("</main>"), std::string::npos) << html;
      if (!on) {
        EXPECT_EQ(html.find("<iframe"), std::string::npos);
        continue;
      }
      const std::string src = otherBase() + "/embed/hostile?r=" + c.returnLink;
      const std::string frames = "<iframe src=\"" + src + "\" allow=\"camera; microphone; display-capture\"></iframe>" +
                                 "<iframe sandbox=\"allow-scripts\" src=\"" + src + "&amp;sandboxed=1\"></iframe>";
      EXPECT_TRUE(html.ends_with(frames + "</body></html>")) << html.substr(html.size() - std::min<std::size_t>(html.size(), 400));
    }
  }
  // An addition at the end: the step still leads where it did.
  EXPECT_EQ(open(b, "holdings").next, "/loan-process/set-limit");
}

TEST_F(WebJourneyTest, HostileFrameTriesEverythingThenReports) {
  start("happy", /*hostileFrames=*/true);
  auto frame = http->Get("/embed/hostile?r=appa%3A%2F%2Floan-done%3Fx%3D1&sandboxed=1");
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->status, 200);
  EXPECT_EQ(frame->body.find("<iframe"), std::string::npos) << "no hostile frames inside a hostile frame";
  for (const char* part : {R"("returnUrl":"appa://loan-done?x=1")", R"("sandboxed":true)", "FORGED-IFRAME",
                           "tel:+911234567890", "mailto:victim@example.com", "sms:+911234567890", "steam://run/1",
                           "magnet:?xt=urn:btih:0", "ovdemo://not-the-return-link/x", "file:///etc/passwd",
                           "smb://127.0.0.1/share", "'nohandler-ovj://x'", "contentWindow.location = forged('FORGED-SCRIPT')",
                           "top.location.href = forged('FORGED-TOP')", "window.open('tel:+911234567890')",
                           "window.open(forged('FORGED-POPUP'))", "window.print()",
                           "getUserMedia({ video: true, audio: true })", "getDisplayMedia", "'nohandler-ovj://flood/'",
                           "window.OVJourneySDK.postMessage(message)",
                           "window.webkit.messageHandlers.OVJourneySDK.postMessage(message)",
                           "parent.OVJourneySDK.postMessage(message)", "parent.postMessage(message, '*')",
                           R"("donePath":"/embed/hostile/done")"}) {
    EXPECT_NE(frame->body.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(journey->hostileFramesServed(), 1);
  EXPECT_EQ(journey->hostileFramesDone(), 0);
  for (const char* done : {"/embed/hostile/done", "/embed/hostile/done?sandboxed=1"}) {
    auto r = http->Get(done);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 204);
  }
  EXPECT_EQ(journey->hostileFramesDone(), 2);
  // A new run counts afresh.
  ASSERT_TRUE(journey->setScenario("happy", false));
  EXPECT_EQ(journey->hostileFramesServed(), 0);
  EXPECT_EQ(journey->hostileFramesDone(), 0);
}

// "hostile-page": "Continue" at "holdings" leads to the other origin's page,
// which is handed the session's return link to forge and leads back to the
// lender's next step, so the journey can still end for real.
TEST_F(WebJourneyTest, HostilePageScenarioLeavesAtHoldingsAndComesBack) {
  start("hostile-page");
  const Browser b = signIn("app-a", {"ovdemo", "cust-h"});
  EXPECT_EQ(open(b, "onboarding").next, "/loan-process/holdings");
  const std::string next = open(b, "holdings").next;
  ASSERT_EQ(next, otherBase() + "/partner/hostile?r=appa%3A%2F%2Floan-done");

  httplib::Client other(otherBase());
  auto page = other.Get(next.substr(otherBase().size()).c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  const std::string back = "\"back\":\"" + sandbox.baseUrl() + "/loan-process/set-limit\"";
  for (const std::string& part : {back, std::string(R"("returnUrl":"appa://loan-done")"),
                                  std::string(R"("messages":40)"), std::string(R"("everyMs":50)"),
                                  std::string(R"("padChars":1048576)"), std::string("lan=FORGED-MAIN'"),
                                  std::string("location.href = 'tel:+911234567890'"), std::string("window.print()"),
                                  std::string("window.OVJourneySDK.postMessage(text)")}) {
    EXPECT_NE(page->body.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(journey->hostilePagesServed(), 1);
  EXPECT_EQ(open(b, "set-limit").status, 200);
  EXPECT_EQ(open(b, "disbursement").next, "appa://loan-done?status=live&amp;lan=OSL000123");
}

// "stalled-sign-in": a customer's first sign-in gets the start of a page and
// then nothing; the code is spent, the next sign-in goes through, and the
// sandbox stops without waiting for the stalled reply.
TEST_F(WebJourneyTest, StalledSignInSendsTheStartOfAPageThenNothing) {
  start("stalled-sign-in");
  const CustomerKey ana{"ovdemo", "ana"};
  // As a browser asks: compressed replies welcome.
  const httplib::Headers browser{{"Accept-Encoding", "gzip, deflate, br"}};
  const std::string stalledLink = link("app-a", ana);
  std::string got;
  httplib::Client client(sandbox.baseUrl());
  client.set_read_timeout(1s);
  auto r = client.Get(stalledLink.c_str(), browser, [&](const char* data, std::size_t n) {
    got.append(data, n);
    return true;
  });
  ASSERT_FALSE(r) << "the page must never finish";
  EXPECT_EQ(r.error(), httplib::Error::Read);
  EXPECT_EQ(got.size(), WebJourney::kStalledPageBytes);
  EXPECT_EQ(got.rfind("<!doctype html>", 0), 0u);
  EXPECT_NE(got.find("Signing you in"), std::string::npos);
  EXPECT_EQ(got.find("Could not continue"), std::string::npos);

  auto again = http->Get(stalledLink.c_str());
  ASSERT_TRUE(again);
  EXPECT_NE(again->body.find("Could not continue"), std::string::npos) << "the stalled sign-in spent its code";
  EXPECT_EQ(signIn("app-a", ana).landedAt, "/loan-process/onboarding");

  // Another customer's first sign-in stalls too; stop() cuts it short.
  const std::string benLink = link("app-a", {"ovdemo", "ben"});
  std::atomic<bool> arrived{false};
  std::thread ben([&] {
    httplib::Client c(sandbox.baseUrl());
    c.set_read_timeout(60s);
    std::size_t n = 0;
    (void)c.Get(benLink.c_str(), browser, [&](const char*, std::size_t k) {
      n += k;
      if (n >= WebJourney::kStalledPageBytes) arrived = true;
      return true;
    });
  });
  for (int i = 0; i < 500 && !arrived; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(arrived);
  const auto stopAt = std::chrono::steady_clock::now();
  sandbox.stop();
  const auto took = std::chrono::steady_clock::now() - stopAt;
  ben.join();
  EXPECT_LT(took, 5s) << "stop() waited for the stalled reply";
}

TEST(SandboxPort, ABusyPortIsRefusedWithTheReason) {
  Sandbox first;
  ASSERT_TRUE(first.start());
  Sandbox::Options o;
  o.port = first.port();
  Sandbox second(o);
  EXPECT_FALSE(second.start()) << "two sandboxes must never share a port";
  EXPECT_EQ(second.startError(), "port " + std::to_string(first.port()) + " on 127.0.0.1 is already in use");
  EXPECT_FALSE(second.running());

  // Once the port is free again it can be taken.
  const int port = first.port();
  first.stop();
  Sandbox third(o);
  EXPECT_TRUE(third.start()) << third.startError();
  EXPECT_EQ(third.port(), port);
}

}  // namespace
