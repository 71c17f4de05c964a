// The WebKitGTK adapter in the real engine, pages served over loopback.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <glib/gstdio.h>
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <webkit/webkit.h>

#include "webkit_view.hpp"
#include "journey/journey_controller.hpp"
#include "support/glib_wait.hpp"
#include "../e2e/x_keys.hpp"

namespace {

using namespace std::chrono_literals;
using ov::gtk::WebKitView;

// The bridge script exactly as the journey host injects it (pages call
// window.OVJourneySDK.postMessage).
const std::string kBridgeScript = ov::JourneyController::bridgeScript();

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  return ov::testing::spinGlibUntil(done, limit);
}

struct Recorder : ov::WebViewDelegate {
  std::vector<ov::NavigationAction> asked;
  std::function<ov::NavigationDecision(const ov::NavigationAction&)> policy;
  int finished = 0;
  std::vector<ov::WebError> failures;

  ov::NavigationDecision decidePolicy(const ov::NavigationAction& a) override {
    asked.push_back(a);
    return policy ? policy(a) : ov::NavigationDecision::allow;
  }
  void requestNewWindow(const ov::NavigationAction& a) override { newWindows.push_back(a); }
  std::vector<ov::NavigationAction> newWindows;
  void didFinishNavigation() override { ++finished; }
  void didFailNavigation(const ov::WebError& e) override { failures.push_back(e); }
  // Every URL report, with the URL it carried.
  std::vector<std::optional<std::string>> urls;
  void urlDidChange(const std::optional<std::string>& url) override { urls.push_back(url); }
  void progressDidChange() override {}
  std::vector<ov::SecurityOrigin> mediaAskers;
  void requestMediaCapturePermission(const ov::SecurityOrigin& origin, ov::MediaCaptureType,
                                     std::function<void(ov::PermissionDecision)> decide) override {
    mediaAskers.push_back(origin);
    decide(ov::PermissionDecision::deny);
  }
  // The asks about `url`, in order.
  std::vector<ov::NavigationAction> about(const std::string& url) const {
    std::vector<ov::NavigationAction> out;
    for (const auto& a : asked) {
      if (a.url == std::optional<std::string>(url)) out.push_back(a);
    }
    return out;
  }
};

class WebKitViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gtk_init();
    server_ = new httplib::Server();
    port_ = server_->bind_to_any_port("127.0.0.1");
    const std::string other = "http://localhost:" + std::to_string(port_);
    server_->Get("/bridge", [other](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<html><body><iframe src='/frame'></iframe><iframe src='" + other + "/frame'></iframe><script>"
          "var seen = 0;"
          "window.addEventListener('message', function (e) {"
          "  if (e.data === 'tried' && ++seen === 2) window.OVJourneySDK.postMessage('done');"
          "});"
          "window.OVJourneySDK.postMessage('top');"
          "window.OVJourneySDK.postMessage({ a: 1 });"
          "</script></body></html>",
          "text/html");
    });
    // A frame tries every way it might reach the handler, then reports.
    server_->Get("/frame", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<html><body><script>"
          "try { window.OVJourneySDK.postMessage('frame-own'); } catch (e) {}"
          "try { window.webkit.messageHandlers.OVJourneySDK.postMessage('frame-handler'); } catch (e) {}"
          "try { document.dispatchEvent(new CustomEvent('ovjourney-bridge:OVJourneySDK', { detail: 'frame-event' })); } catch (e) {}"
          "var cross = false; try { void parent.location.href; } catch (e) { cross = true; }"
          "if (cross) { try { parent.OVJourneySDK.postMessage('frame-parent'); } catch (e) {} }"
          "parent.postMessage('tried', '*');"
          "</script></body></html>",
          "text/html");
    });
    server_->Get("/blank", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body><a id='a' target='_blank' href='/page'>open</a></body></html>", "text/html");
    });
    server_->Get("/page", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body>page</body></html>", "text/html");
    });
    // A step page that moves on by itself: by script, or by a link to a page
    // that answers with a redirect.
    server_->Get("/step", [](const httplib::Request& req, httplib::Response& res) {
      const std::string to = req.get_param_value("to");
      res.set_content("<html><body>step<script>"
                      "window.addEventListener('load', function () { setTimeout(function () { location.href = '" +
                          to + "'; }, 50); });</script></body></html>",
                      "text/html");
    });
    server_->Get("/once", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body>once<script>window.addEventListener('load', function () {"
                      " if (!sessionStorage.getItem('went')) { sessionStorage.setItem('went', '1');"
                      " setTimeout(function () { location.href = '/bounce'; }, 50); } });</script></body></html>",
                      "text/html");
    });
    server_->Get("/bounce", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/once", 302); });
    server_->Get("/to-login", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/login", 302); });
    server_->Get("/login", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body>login</body></html>", "text/html");
    });
    server_->Get("/letter.pdf", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Disposition", "attachment; filename=\"letter.pdf\"");
      res.set_content("%PDF-1.4\n% sanction letter\n", "application/pdf");
    });
    server_->Get("/data.bin", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(64, '\x01'), "application/octet-stream");
    });
    server_->Get("/download-link", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body><a id='a' download='page.html' href='/page'>save</a></body></html>", "text/html");
    });
    server_->Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(1500ms);
      res.set_content("late", "text/plain");
    });
    // A page of this origin that navigates the main frame, or one of another
    // origin's frames, to an app's link.
    server_->Get("/app-link", [other](const httplib::Request& req, httplib::Response& res) {
      const std::string how = req.get_param_value("how");
      std::string body;
      if (how == "script") body = "<script>setTimeout(function () { location.href = 'ovtest://script'; }, 50);</script>";
      if (how == "redirect") body = "<script>setTimeout(function () { location.href = '/to-app'; }, 50);</script>";
      if (how == "frame") body = "<iframe src='" + other + "/frame-app'></iframe>";
      res.set_content("<html><body>app link" + body + "</body></html>", "text/html");
    });
    server_->Get("/to-app", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("ovtest://redirect", 302);
    });
    server_->Get("/frame-app", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body><script>setTimeout(function () { location.href = 'ovtest://frame'; }, 50);"
                      "</script></body></html>",
                      "text/html");
    });
    // Links a person clicks: one in the top page, one in another origin's frame.
    server_->Get("/links", [other](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body style='margin:0'>"
                      "<a id='top' href='ovtest://top' style='display:block;width:200px;height:60px'>top</a>"
                      "<iframe id='f' src='" + other + "/frame-link' style='width:300px;height:100px;border:0'>"
                      "</iframe></body></html>",
                      "text/html");
    });
    server_->Get("/frame-link", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body style='margin:0'>"
                      "<a href='ovtest://frame-click' style='display:block;width:200px;height:60px'>in frame</a>"
                      "</body></html>",
                      "text/html");
    });
    server_->Get("/print", [other](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body><iframe src='" + other + "/print-frame'></iframe>"
                      "<script>setTimeout(function () { window.print(); }, 50);</script></body></html>",
                      "text/html");
    });
    server_->Get("/print-frame", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body><script>setTimeout(function () { window.print(); }, 50);</script></body></html>",
                      "text/html");
    });
    // Posts a small message, one over the size limit, a burst of 50, and a
    // last one after the rate window.
    server_->Get("/post", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body><script>"
                      "window.OVJourneySDK.postMessage('first');"
                      "window.OVJourneySDK.postMessage('x'.repeat(300 * 1024));"
                      "for (var i = 0; i < 50; i++) window.OVJourneySDK.postMessage('burst');"
                      "setTimeout(function () { window.OVJourneySDK.postMessage('last'); }, 1200);"
                      "</script></body></html>",
                      "text/html");
    });
    server_->Get("/camera", [other](const httplib::Request& req, httplib::Response& res) {
      const std::string frame = req.has_param("frame") ? "<iframe src='" + other + "/page'></iframe>" : "";
      res.set_content("<html><body>" + frame +
                          "<script>setTimeout(function () { navigator.mediaDevices.getUserMedia({ video: true })"
                          ".catch(function () {}); }, 300);</script></body></html>",
                      "text/html");
    });
    // Sends the start of a page and then nothing, until the suite ends.
    server_->Get("/stall", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/html", [](size_t offset, httplib::DataSink& sink) {
        if (offset == 0) {
          const std::string head = "<html><body>" + std::string(8 * 1024, ' ');
          sink.write(head.data(), head.size());
          return true;
        }
        for (int i = 0; i < 100 && !stopping_; ++i) std::this_thread::sleep_for(50ms);
        if (stopping_) sink.done();
        return !stopping_.load();
      });
    });
    thread_ = new std::thread([] { server_->listen_after_bind(); });
  }

  static void TearDownTestSuite() {
    stopping_ = true;
    server_->stop();
    thread_->join();
  }

  void SetUp() override {
    view_ = WebKitView::create(ov::WebViewConfiguration{}, {});
    delegate_ = std::make_shared<Recorder>();
    view_->setDelegate(delegate_);
    window_ = GTK_WINDOW(gtk_window_new());
    gtk_window_set_child(window_, view_->widget());
    gtk_window_present(window_);
  }

  void TearDown() override {
    gtk_window_destroy(window_);
    view_.reset();
  }

  static std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  static inline httplib::Server* server_ = nullptr;
  static inline std::thread* thread_ = nullptr;
  static inline int port_ = 0;
  static inline std::atomic<bool> stopping_{false};
  std::shared_ptr<WebKitView> view_;
  std::shared_ptr<Recorder> delegate_;
  GtkWindow* window_ = nullptr;
};

TEST_F(WebKitViewTest, OnlyTheTopFramesScriptReachesTheHandlerWithTheTopPagesUrl) {
  std::vector<ov::ScriptMessage> got;
  view_->addScriptMessageHandler("OVJourneySDK", [&](const ov::ScriptMessage& m) { got.push_back(m); });
  view_->addUserScript(kBridgeScript);
  view_->load({url("/bridge")});
  ASSERT_TRUE(spinUntil([&] { return !got.empty() && got.back().body == std::optional<std::string>("done"); }));
  spinUntil([] { return false; }, 200ms);  // late frame messages would show up now

  std::vector<std::string> bodies;
  for (const auto& m : got) {
    bodies.push_back(m.body.value_or("<none>"));
    EXPECT_TRUE(m.isMainFrame);
    EXPECT_EQ(m.frameUrl, std::optional<std::string>(url("/bridge")));
  }
  // A non-text value arrives as its string conversion.
  EXPECT_EQ(bodies, (std::vector<std::string>{"top", "[object Object]", "done"}));
}

TEST_F(WebKitViewTest, RefusedConnectionIsARealFailureWithoutAFinish) {
  // A port that was bound and released without listening refuses connections.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const int closed = ntohs(addr.sin_port);
  ::close(fd);
  view_->load({"http://127.0.0.1:" + std::to_string(closed) + "/"});
  ASSERT_TRUE(spinUntil([&] { return !delegate_->failures.empty(); }));
  spinUntil([] { return false; }, 200ms);
  EXPECT_EQ(delegate_->failures.front().kind, ov::WebError::Kind::other);
  EXPECT_EQ(delegate_->finished, 0);
  EXPECT_EQ(view_->url(), std::nullopt);
}

// Navigation actions are asked as undetermined ones; the main frame's response
// is asked again as the main frame's, and refusing it interrupts the load.
TEST_F(WebKitViewTest, MainFrameRefusalAtTheResponseIsReportedAsPolicyInterruption) {
  delegate_->policy = [](const ov::NavigationAction& a) {
    return a.target == ov::FrameTarget::main ? ov::NavigationDecision::cancel : ov::NavigationDecision::allow;
  };
  view_->load({url("/page")});
  ASSERT_TRUE(spinUntil([&] { return !delegate_->failures.empty(); }));
  EXPECT_EQ(delegate_->failures.front().kind, ov::WebError::Kind::policyInterrupted);
  ASSERT_GE(delegate_->asked.size(), 2u);
  EXPECT_EQ(delegate_->asked[0].target, ov::FrameTarget::undetermined);
  EXPECT_EQ(delegate_->asked[0].url, std::optional<std::string>(url("/page")));
  EXPECT_EQ(delegate_->asked[1].target, ov::FrameTarget::main);
  EXPECT_EQ(delegate_->finished, 0);
}

// A link with a blank target asks for a new window: the delegate is asked
// with no target frame and, when it allows, gets the request; no view is made.
TEST_F(WebKitViewTest, NewWindowRequestGoesToTheDelegate) {
  view_->load({url("/blank")});
  ASSERT_TRUE(spinUntil([&] { return delegate_->finished == 1; }));
  delegate_->asked.clear();
  bool clicked = false;
  view_->evaluateJavaScript("document.getElementById('a').click(); true", [&](ov::ScriptResult) { clicked = true; });
  ASSERT_TRUE(spinUntil([&] { return clicked && !delegate_->newWindows.empty(); }));
  EXPECT_EQ(delegate_->newWindows.front().target, ov::FrameTarget::none);
  EXPECT_EQ(delegate_->newWindows.front().url, std::optional<std::string>(url("/page")));
  ASSERT_FALSE(delegate_->asked.empty());
  EXPECT_EQ(delegate_->asked.front().target, ov::FrameTarget::none);
  // This view stays where it was.
  spinUntil([] { return false; }, 300ms);
  EXPECT_EQ(view_->url(), std::optional<std::string>(url("/blank")));
}

// What a journey acts on: every URL report carries the URL of that moment,
// and the engine falling back to the committed page after a load that is
// abandoned is not reported as a page. Recorded order of the engine's
// signals (WebKitGTK 2.50): a script navigation leaves the URL alone until
// its response; a redirect moves it to the target at once; refusing the main
// frame's response, or a connection failing before commit, moves it back to
// the committed page (notify::uri) before load-failed.
TEST_F(WebKitViewTest, UrlReportsCarryTheirUrlAndNeverTheFallbackAfterAnAbandonedLoad) {
  // A port that was bound and released without listening refuses connections.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/sso";
  ::close(fd);

  struct Case {
    const char* name;
    std::string start;                              // loaded first; it moves on by itself unless `then` is set
    std::string then;                               // loaded after `start` has finished
    std::vector<std::optional<std::string>> after;  // reports after `start` finished
    ov::WebError::Kind failure;
  };
  const Case cases[] = {
      {"refused by script", url("/step?to=/login"), "", {}, ov::WebError::Kind::policyInterrupted},
      {"refused after a redirect", url("/step?to=/to-login"), "", {url("/login")},
       ov::WebError::Kind::policyInterrupted},
      {"attachment", url("/step?to=/letter.pdf"), "", {}, ov::WebError::Kind::policyInterrupted},
      {"connection refused", url("/page"), closed, {closed}, ov::WebError::Kind::other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delegate_->policy = [](const ov::NavigationAction& a) {
      const bool login = a.url && a.url->rfind(url("/login"), 0) == 0;
      return a.target == ov::FrameTarget::main && login ? ov::NavigationDecision::cancel : ov::NavigationDecision::allow;
    };
    view_->load({c.start});
    ASSERT_TRUE(spinUntil([&] { return delegate_->finished == 1; }));
    const std::size_t before = delegate_->urls.size();
    ASSERT_GE(before, 1u);
    EXPECT_EQ(delegate_->urls.back(), std::optional<std::string>(c.start));
    if (!c.then.empty()) view_->load({c.then});
    ASSERT_TRUE(spinUntil([&] { return !delegate_->failures.empty(); }));
    spinUntil([] { return false; }, 300ms);
    EXPECT_EQ(delegate_->failures.front().kind, c.failure);
    // The view is back on the page it showed, and nothing said it arrived anew.
    EXPECT_EQ(view_->url(), std::optional<std::string>(c.start));
    std::vector<std::optional<std::string>> after(delegate_->urls.begin() + static_cast<std::ptrdiff_t>(before),
                                                  delegate_->urls.end());
    EXPECT_EQ(after, c.after);
    EXPECT_EQ(delegate_->finished, 1);
    // A fresh view for the next case.
    TearDown();
    SetUp();
  }
}

// A redirect that leads back to the page the view shows is a real arrival:
// it is reported (as the engine reports it, before the page commits).
TEST_F(WebKitViewTest, RedirectBackToTheCommittedPageIsReported) {
  view_->load({url("/once")});
  ASSERT_TRUE(spinUntil([&] { return delegate_->finished == 2; }));
  spinUntil([] { return false; }, 200ms);
  EXPECT_TRUE(delegate_->failures.empty());
  EXPECT_EQ(delegate_->urls, (std::vector<std::optional<std::string>>{url("/once"), url("/once")}));
}

// Nothing a page serves or links is saved: an attachment, a type the engine
// cannot show, a link with a download attribute.
TEST_F(WebKitViewTest, NoDownloadIsEverSaved) {
  gchar* dir = g_dir_make_tmp("ovj-downloads-XXXXXX", nullptr);
  ASSERT_NE(dir, nullptr);
  const std::string folder = dir;
  g_free(dir);
  // Any download that got as far as choosing a file would write it here.
  WebKitNetworkSession* session = webkit_web_view_get_network_session(view_->webKitView());
  int started = 0;
  struct Ctx {
    std::string folder;
    int* started;
  } ctx{folder, &started};
  const gulong id = g_signal_connect(
      session, "download-started", G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* d, gpointer data) {
        auto* ctx = static_cast<Ctx*>(data);
        ++*ctx->started;
        g_signal_connect_data(d, "decide-destination", G_CALLBACK(+[](WebKitDownload* dl, gchar* name, gpointer f) {
                                const std::string path = *static_cast<std::string*>(f) + "/" + name;
                                webkit_download_set_destination(dl, path.c_str());
                                return TRUE;
                              }),
                              new std::string(ctx->folder), [](gpointer f, GClosure*) { delete static_cast<std::string*>(f); },
                              GConnectFlags(0));
      }),
      &ctx);

  for (const char* path : {"/letter.pdf", "/data.bin"}) {
    SCOPED_TRACE(path);
    delegate_->failures.clear();
    view_->load({url(path)});
    ASSERT_TRUE(spinUntil([&] { return !delegate_->failures.empty(); }));
    EXPECT_EQ(delegate_->failures.front().kind, ov::WebError::Kind::policyInterrupted);
  }
  view_->load({url("/download-link")});
  ASSERT_TRUE(spinUntil([&] { return delegate_->finished >= 1; }));
  bool clicked = false;
  view_->evaluateJavaScript("document.getElementById('a').click(); true", [&](ov::ScriptResult) { clicked = true; });
  ASSERT_TRUE(spinUntil([&] { return clicked; }));
  spinUntil([] { return false; }, 1500ms);
  g_signal_handler_disconnect(session, id);

  std::vector<std::string> files;
  if (GDir* d = g_dir_open(folder.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(d)) files.push_back(name);
    g_dir_close(d);
  }
  EXPECT_TRUE(files.empty()) << files.size() << " file(s), first: " << (files.empty() ? "" : files.front());
  EXPECT_LE(started, 1) << "only the download link may even start one, and it is cancelled";
  g_rmdir(folder.c_str());
}

TEST_F(WebKitViewTest, LoadThatIsNotAnsweredInTimeFails) {
  view_->load({url("/slow"), 200ms});
  ASSERT_TRUE(spinUntil([&] { return !delegate_->failures.empty(); }));
  EXPECT_EQ(delegate_->failures.front().kind, ov::WebError::Kind::other);
  // The late answer must not bring the page in after all.
  spinUntil([] { return false; }, 2000ms);
  EXPECT_EQ(delegate_->failures.size(), 1u);
  EXPECT_EQ(delegate_->finished, 0);
  EXPECT_NE(view_->url(), std::optional<std::string>(url("/slow")));
}

TEST_F(WebKitViewTest, FinishedPageAndScriptResults) {
  view_->load({url("/page")});
  ASSERT_TRUE(spinUntil([&] { return delegate_->finished == 1; }));
  EXPECT_EQ(view_->url(), std::optional<std::string>(url("/page")));
  EXPECT_DOUBLE_EQ(view_->estimatedProgress(), 1.0);

  struct Case {
    const char* script;
    std::optional<nlohmann::json> value;  // absent: an error
  };
  const Case cases[] = {
      {"document.body.innerText.indexOf('page') >= 0", nlohmann::json(true)},
      {"({ a: [1, 'x'], b: null })", nlohmann::json::parse(R"({"a":[1,"x"],"b":null})")},
      {"undefined", nlohmann::json(nullptr)},
      {"throw new Error('boom')", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    std::optional<ov::ScriptResult> result;
    view_->evaluateJavaScript(c.script, [&](ov::ScriptResult r) { result.emplace(std::move(r)); });
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    if (c.value) {
      ASSERT_TRUE(result->ok()) << result->error().description;
      EXPECT_EQ(result->value(), *c.value);
    } else {
      EXPECT_FALSE(result->ok());
    }
  }
}

}  // namespace

namespace {

// Recorded order (WebKitGTK 2.50): a frame's navigation to a URL no page can
// show is asked once, with no frame; the main frame's goes on and fails about
// a second later with "cannot show URL" (a redirect to it shows at once as
// the redirect), which is where the view asks again as the main frame's.
TEST_F(WebKitViewTest, AppLinksAreAskedAsTheMainFramesOnlyWhenTheMainFrameTriesThem) {
  struct Case {
    const char* how;
    const char* link;
    bool mainAsk;
    std::optional<std::string> redirectedFrom;
  };
  const std::vector<Case> cases = {
      {"script", "ovtest://script", true, std::nullopt},
      {"redirect", "ovtest://redirect", true, url("/to-app")},
      {"frame", "ovtest://frame", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    delegate_->asked.clear();
    delegate_->failures.clear();
    delegate_->urls.clear();
    const std::string page = url(std::string("/app-link?how=") + c.how);
    view_->load({page});
    ASSERT_TRUE(spinUntil([&] { return !delegate_->about(c.link).empty(); }));
    if (c.mainAsk) {
      ASSERT_TRUE(spinUntil([&] { return delegate_->about(c.link).size() >= 2; }));
    } else {
      spinUntil([] { return false; }, 2500ms);  // the main frame's ask would have come by now
    }
    const auto asks = delegate_->about(c.link);
    EXPECT_EQ(asks.front().target, ov::FrameTarget::undetermined);
    ASSERT_EQ(asks.size(), c.mainAsk ? 2u : 1u);
    if (c.mainAsk) {
      EXPECT_EQ(asks[1].target, ov::FrameTarget::main);
      EXPECT_EQ(asks[1].committedUrl, std::optional<std::string>(page));
      EXPECT_EQ(asks[1].redirectedFrom, c.redirectedFrom);
      ASSERT_TRUE(spinUntil([&] { return !delegate_->failures.empty(); }));
      EXPECT_EQ(delegate_->failures.back().kind, ov::WebError::Kind::policyInterrupted);
    }
    spinUntil([] { return false; }, 200ms);
    EXPECT_EQ(view_->url(), std::optional<std::string>(page));
  }
}

// A person's click in the top page marks its navigation; the same click in
// another origin's frame does not, nor does a page's own script.
TEST_F(WebKitViewTest, GesturesCountOnlyInTheTopFrame) {
  delegate_->policy = [](const ov::NavigationAction& a) {
    const bool app = a.url && a.url->rfind("ovtest:", 0) == 0;
    return app ? ov::NavigationDecision::cancel : ov::NavigationDecision::allow;
  };
  view_->load({url("/links")});
  ASSERT_TRUE(spinUntil([&] { return delegate_->finished >= 1; }));
  spinUntil([] { return false; }, 300ms);  // the frame's page
  ASSERT_TRUE(ovtest::clickAt(view_->widget(), 20, 20));
  ASSERT_TRUE(spinUntil([&] { return !delegate_->about("ovtest://top").empty(); }));
  EXPECT_TRUE(delegate_->about("ovtest://top").front().userGesture);
  // The top page's gesture was used by its link: a second navigation on it is not a person's.
  spinUntil([] { return false; }, 1200ms);
  ASSERT_TRUE(ovtest::clickAt(view_->widget(), 20, 90));
  ASSERT_TRUE(spinUntil([&] { return !delegate_->about("ovtest://frame-click").empty(); }));
  EXPECT_FALSE(delegate_->about("ovtest://frame-click").front().userGesture);
}

// A page (or any of its frames) asking to print gets no dialog: no window of
// any kind appears.
TEST_F(WebKitViewTest, PrintingIsRefusedWithoutAWindow) {
  auto toplevels = [] { return g_list_model_get_n_items(gtk_window_get_toplevels()); };
  view_->load({url("/print")});
  ASSERT_TRUE(spinUntil([&] { return delegate_->finished >= 1; }));
  const guint before = toplevels();
  spinUntil([] { return false; }, 1500ms);
  EXPECT_EQ(toplevels(), before);
}

// What a page posts over the size limit, from another origin, or past the
// rate, never reaches the handler.
TEST_F(WebKitViewTest, BridgeLimitsHoldBeforeTheHandler) {
  std::vector<std::string> got;
  view_->addScriptMessageHandler("OVJourneySDK", [&](const ov::ScriptMessage& m) {
    got.push_back(m.body && m.body->size() > 16 ? "<large>" : m.body.value_or("<none>"));
  });
  view_->addUserScript(kBridgeScript);
  view_->restrictScriptMessages("http://localhost:" + std::to_string(port_));
  view_->load({url("/post")});  // 127.0.0.1: another origin now
  ASSERT_TRUE(spinUntil([&] { return delegate_->finished >= 1; }));
  spinUntil([] { return false; }, 1500ms);
  EXPECT_TRUE(got.empty());

  view_->restrictScriptMessages("http://127.0.0.1:" + std::to_string(port_));
  view_->load({url("/post")});
  ASSERT_TRUE(spinUntil([&] { return !got.empty() && got.back() == "last"; }));
  EXPECT_EQ(got.front(), "first");
  EXPECT_EQ(std::count(got.begin(), got.end(), "<large>"), 0);
  // Within its first second the page may post 20 messages: "first" and 19 of the burst.
  EXPECT_EQ(std::count(got.begin(), got.end(), "burst"), 19);
}

// The camera's asker is the top page only while no other origin's frame is in
// the page; otherwise the platform says it does not know who asked.
TEST_F(WebKitViewTest, CameraAskerIsUnknownWhileAnotherOriginsFrameIsThere) {
  auto view = WebKitView::create(ov::WebViewConfiguration{}, {.mockCaptureDevices = true});
  auto delegate = std::make_shared<Recorder>();
  view->setDelegate(delegate);
  gtk_window_set_child(window_, view->widget());
  for (bool frame : {false, true}) {
    SCOPED_TRACE(frame ? "with a frame of another origin" : "top page alone");
    delegate->mediaAskers.clear();
    view->load({url(frame ? "/camera?frame=1" : "/camera")});
    ASSERT_TRUE(spinUntil([&] { return !delegate->mediaAskers.empty(); }));
    const ov::SecurityOrigin expected =
        frame ? ov::SecurityOrigin{} : ov::SecurityOrigin{"http", "127.0.0.1", port_};
    EXPECT_EQ(delegate->mediaAskers.front(), expected);
  }
}

// A load that has begun and then stalls (nothing arrives, no progress) fails
// after its idle limit, with no finish.
TEST_F(WebKitViewTest, StalledLoadFailsAfterItsIdleLimit) {
  ov::WebRequest request{url("/stall")};
  request.idleTimeout = 1000ms;
  view_->load(request);
  ASSERT_TRUE(spinUntil([&] { return !delegate_->failures.empty(); }, 15s));
  EXPECT_EQ(delegate_->failures.front().kind, ov::WebError::Kind::other);
  spinUntil([] { return false; }, 300ms);
  EXPECT_EQ(delegate_->failures.size(), 1u);
  EXPECT_EQ(delegate_->finished, 0);
}

}  // namespace
