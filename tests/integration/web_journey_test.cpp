// The sandbox's web journey as a browser meets it, over real loopback HTTP:
// whose return link a journey ends at, that each customer's progress is their
// own, and that a busy port is refused rather than shared.

#include <gtest/gtest.h>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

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
constexpr const char* kTimestamp = "2024-03-05T07:08:09.123Z";

// One signed-in browser: the session cookie of one sign-in link.
struct Browser {
  std::string cookie;
  std::string landedAt;  // where the sign-in sent it
};

struct WebJourneyTest : ::testing::Test {
  Sandbox sandbox{Sandbox::Options{.threads = 4, .now = [] { return kNow; }}};
  std::unique_ptr<WebJourney> journey;
  std::unique_ptr<httplib::Client> http;

  void start(const std::string& scenario) {
    sandbox.addClient("app-a", kSecret, "appa://loan-done");
    sandbox.addClient("app-b", kSecret);  // no return link of its own
    journey = std::make_unique<WebJourney>(WebJourney::Options{.returnUrl = "fallback://done", .scenario = scenario});
    journey->install(sandbox);
    ASSERT_TRUE(sandbox.start()) << sandbox.startError();
    http = std::make_unique<httplib::Client>(sandbox.baseUrl());
  }

  // Asks the API for a sign-in link as `client` and opens it.
  Browser signIn(const std::string& client, const CustomerKey& customer) {
    const std::string body = json{{"Sso",
                                   {{"Embedded", true},
                                    {"ExternalCustomerRef", customer.customerRef},
                                    {"ExternalPartnerId", customer.partnerId},
                                    {"UserType", "Customer"}}}}
                                 .dump();
    const std::string path = ovsandbox::endpointPath(Endpoint::SignIn);
    const std::string ts = kTimestamp;
    httplib::Headers h{{"X-Client-Id", client},
                       {"X-Timestamp", ts},
                       {"X-Signature", ovsandbox::hmacSha256Hex(kSecret, ovsandbox::signingText("POST", path, ts, body))}};
    auto reply = http->Post(("/core" + path).c_str(), h, body, "application/json");
    EXPECT_TRUE(reply && reply->status == 200) << (reply ? reply->body : "no reply");
    if (!reply || reply->status != 200) return {};
    const std::string link = json::parse(reply->body)["data"]["redirectUrl"];
    auto opened = http->Get(link.substr(sandbox.baseUrl().size()).c_str());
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
  };
  Page open(const Browser& b, const std::string& step) {
    auto r = http->Get(("/loan-process/" + step).c_str(), httplib::Headers{{"Cookie", b.cookie}});
    Page p;
    if (!r) return p;
    p.status = r->status;
    p.location = r->get_header_value("Location");
    const std::string marker = "id=\"next\" class=\"button\" href=\"";
    if (auto at = r->body.find(marker); at != std::string::npos) {
      at += marker.size();
      p.next = r->body.substr(at, r->body.find('"', at) - at);
    }
    return p;
  }
};

TEST_F(WebJourneyTest, EndsAtTheReturnLinkOfTheClientThatAskedForTheLink) {
  start("happy");
  struct Case {
    const char* client;
    const char* customerRef;
    const char* expected;
  };
  for (const Case& c : {Case{"app-a", "cust-a", "appa://loan-done?status=live&amp;lan=OSL000123"},
                        Case{"app-b", "cust-b", "fallback://done?status=live&amp;lan=OSL000123"}}) {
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
