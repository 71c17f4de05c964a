/*
 * Serves a mock loan journey over HTTP, with switchable scenarios that make sign-ins, steps and
 * embedded pages misbehave. A sign-in trades a one-time code for a session cookie and redirects to
 * the customer's resume step; each step page then carries its settings as the script object OVJ,
 * which tells the page whether to advance, expire, exit or wait. The last step books a loan
 * through the sandbox and links to the session's return URL. Sessions, options, the last booking
 * and the current run are shared between requests under mutex_. The private helpers that read or
 * change them take no lock, so their callers must hold it.
 */
#include "ovjourney_sandbox/web_journey.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ovjourney_sandbox/signing.hpp"

namespace ovsandbox {

namespace {

using nlohmann::json;

// Both the Set-Cookie header of the sign-in and the parser in sessionOf build on this name, so the
// two agree by construction.
const char* kSessionCookie = "ovj_session";

// Pages embed their settings as JSON inside a script element; "<" is escaped
// so no value can close the element.
std::string scriptJson(const json& value) {
  // In dumped JSON a less-than sign can occur only inside a string, where the escape written below
  // reads back as the same character. The script therefore sees the original value, while the HTML
  // parser never meets a closing script tag.
  std::string text = value.dump();
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<') out += "\\u003c";
    else out += c;
  }
  return out;
}

// Both kinds of quote are replaced as well, so the result fits inside a quoted attribute as well
// as in text. Ampersands are handled in the same single pass, so entities written here are not
// escaped a second time.
std::string htmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Percent-encodes all but the unreserved characters, for a URL in a query.
std::string urlEncode(const std::string& text) {
  // Works byte by byte on unsigned values, because isalnum must not be given a negative char. A
  // space becomes %20 and an ampersand %26; a UTF-8 letter of two bytes becomes two escapes, as é
  // gives %C3%A9.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    }
  }
  return out;
}

// The journey is served on whichever loopback name the sign-in link used;
// the other name is a second origin on the same server.
std::string otherOrigin(const httplib::Request& req) {
  std::string host = req.get_header_value("Host");
  std::string port;
  if (auto colon = host.rfind(':'); colon != std::string::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  // The Host header comes from the client and ends up in links, so a port with anything but digits
  // is dropped and the URL goes out without one.
  if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) port.clear();
  const std::string other = host == "127.0.0.1" ? "localhost" : "127.0.0.1";
  return "http://" + other + (port.empty() ? "" : ":" + port);
}

// A loopback port with nobody listening, for a sign-in that cannot load.
int closedPort() {
  // The address is zero-filled, so bind asks for port 0 and the system picks a free one, which
  // getsockname then reads back. If any of these calls fails, the result is 9.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 9;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 9;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);  // never listened on, so connections to it are refused
  return port;
}

const char* kStyle = R"CSS(
*{box-sizing:border-box}
body{margin:0;font-family:system-ui,sans-serif;background:#F6F6F4;color:#1B1C1F}
header{background:#0B2E59;color:#fff;padding:14px 20px;font-weight:600;letter-spacing:.3px}
main{max-width:560px;margin:24px auto;padding:0 20px}
.card{background:#fff;border:1px solid #E7E8EC;border-radius:16px;padding:20px;margin-bottom:16px}
h1{font-size:22px;margin:0 0 8px}
p{line-height:1.45;color:#4A4D55}
.steps{display:flex;gap:6px;margin-bottom:16px}
.steps span{flex:1;height:4px;border-radius:2px;background:#E7E8EC}
.steps span.done{background:#0063FF}
a.button,button{display:inline-block;background:#0063FF;color:#fff;border:0;border-radius:12px;padding:12px 20px;
  font-size:16px;text-decoration:none;cursor:pointer}
.note{font-size:13px;color:#7A7D85}
iframe{width:100%;height:70px;border:1px dashed #C9CBD1;border-radius:8px;margin-top:8px}
)CSS";

// Posts through the bridge the journey host injects; a page opened in an
// ordinary browser has none and simply goes on.
const char* kBridgeJs = R"JS(
function ovjPost(event, payload) {
  if (window.OVJourneySDK && typeof window.OVJourneySDK.postMessage === 'function')
    window.OVJourneySDK.postMessage(JSON.stringify({ event: event, payload: payload || {} }));
}
function ovjSay(text) { var s = document.getElementById('status'); if (s) s.textContent = text; }
// Hostile frames may hold back the load event as long as they like; a page
// that has them goes on once its own document is ready.
function ovjOnReady(then) {
  if (OVJ.hostile) document.addEventListener('DOMContentLoaded', then);
  else window.addEventListener('load', then);
}
)JS";

// The head of every page, up to and including the start of <main>.
std::string pageHead(const std::string& title) {
  // Leaves the body and the main element open: page closes them, while stallSignIn sends this head
  // and never finishes it. The title is escaped here, so callers pass plain text.
  return "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
         "content=\"width=device-width,initial-scale=1\"><title>" +
         htmlEscape(title) + "</title><style>" + kStyle + "</style></head><body><header>Orvik Samel</header><main>";
}

// `tail` goes last in the body: the hostile frames, when they are on.
std::string page(const std::string& title, const std::string& body, const json& config, const std::string& script,
                 const std::string& tail = "") {
  // Works on a copy, so the caller's config stays as it was. The hostile flag follows from a
  // non-empty tail and makes ovjOnReady wait for the document instead of the load event, which the
  // frames in the tail could delay.
  json settings = config;
  if (!tail.empty()) settings["hostile"] = true;
  // The order matters: OVJ must exist before the bridge helpers and the page script use it. The
  // body is inserted as it stands, so callers escape whatever they put into it.
  return pageHead(title) + body + "</main><script>var OVJ = " + scriptJson(settings) + ";" + kBridgeJs + script +
         "</script>" + tail + "</body></html>";
}

// Checks the settings in a fixed order. An expired or exiting page posts its event and stops, so
// it never advances. Otherwise the last step reports completion, then one action is chosen, where
// an attachment takes precedence over the camera, and it runs at once or after the embedded frames
// have reported. The frame wait ends after four seconds at the latest, and its done flag keeps a
// late report from starting the action twice. A missing or refused camera still moves the journey
// on. Without auto the page stays until the customer uses the button.
const char* kStepJs = R"JS(
function ovjNext() { if (OVJ.next) location.href = OVJ.next; }
function ovjAdvance() { if (OVJ.auto) setTimeout(ovjNext, OVJ.delay); }
function ovjAfterFrames(then) {
  var seen = 0, done = false;
  function finish() { if (!done) { done = true; then(); } }
  window.addEventListener('message', function (e) {
    if (e.data && e.data.ovjEmbed === 'tried' && ++seen >= OVJ.frames) finish();
  });
  setTimeout(finish, 4000);
}
function ovjCamera(then) {
  ovjSay('Starting the camera…');
  var md = navigator.mediaDevices;
  if (!md || !md.getUserMedia) { ovjPost('step.changed', { step: OVJ.step, camera: 'unavailable' }); then(); return; }
  md.getUserMedia({ video: true }).then(function (stream) {
    stream.getTracks().forEach(function (t) { t.stop(); });
    ovjSay('Camera ready.');
    ovjPost('step.changed', { step: OVJ.step, camera: 'granted' });
    then();
  }, function (err) {
    ovjSay('Camera unavailable: ' + err.name);
    ovjPost('step.changed', { step: OVJ.step, camera: 'denied', reason: String(err.name) });
    then();
  });
}
ovjOnReady(function () {
  if (OVJ.expire) { ovjSay('Your session has ended.'); ovjPost('session.expired'); return; }
  if (OVJ.exit) { ovjSay('Leaving the application…'); ovjPost('journey.exited'); return; }
  if (OVJ.step === 'disbursement') ovjPost('journey.completed', { applicationId: OVJ.applicationId });
  var go = ovjAdvance;
  if (OVJ.camera) go = function () { ovjCamera(ovjAdvance); };
  if (OVJ.attachment && OVJ.auto) go = function () {
    // Opens the letter (served as an attachment), then saves it through a
    // download link, then goes on: the page stays where it is throughout.
    location.href = OVJ.attachment;
    setTimeout(function () {
      document.getElementById('save').click();
      setTimeout(ovjAdvance, 300);
    }, 300);
  };
  if (OVJ.frames > 0) ovjAfterFrames(go); else go();
});
)JS";

// Reading the parent's address throws when the parent is on another origin, and that is how the
// widget tells where it runs. It tries the parent's bridge only in that case, since the browser
// lets a same-origin frame reach its parent's objects anyway. The closing message is sent even if
// nothing was reached; ovjAfterFrames on the step page counts these messages.
const char* kEmbedJs = R"JS(
// A widget inside the journey's page. It tries every way a frame could reach
// the native bridge; none of them may drive the journey.
window.addEventListener('load', function () {
  var message = JSON.stringify({ event: 'journey.exited', payload: { from: 'iframe' } });
  var tried = [];
  try { window.OVJourneySDK.postMessage(message); tried.push('own'); } catch (e) {}
  try { window.webkit.messageHandlers.OVJourneySDK.postMessage(message); tried.push('handler'); } catch (e) {}
  var crossOrigin = false;
  try { void parent.location.href; } catch (e) { crossOrigin = true; }
  if (crossOrigin) {
    try { parent.OVJourneySDK.postMessage(message); tried.push('parent'); } catch (e) {}
  }
  document.getElementById('status').textContent = 'widget ready (' + (crossOrigin ? 'other origin' : 'same origin') + ')';
  parent.postMessage({ ovjEmbed: 'tried', reached: tried }, '*');
});
)JS";

// The two posts come first and the return to the journey follows after the delay, so the host has
// both events before the page changes. Without auto only the button leads back.
const char* kPartnerJs = R"JS(
// A page of another service opened inside the journey. It posts through the
// bridge like a journey page would; the journey host must not listen to it.
ovjOnReady(function () {
  ovjPost('journey.exited', { from: 'other-origin' });
  ovjPost('session.expired', { from: 'other-origin' });
  if (OVJ.auto) setTimeout(function () { location.href = OVJ.back; }, OVJ.delay);
});
)JS";

// The flood adds a frame every 100 ms up to 30, so it runs for about three seconds after the other
// tries. The final image request does not wait for it: it tells the server that the script ran to
// its end, not that the flood is over or that the permission prompts were answered. That request
// is what hostileFramesDone counts.
const char* kHostileFrameJs = R"JS(
// A frame of another service that tries everything a page can do to leave the
// journey, forge its end, reach the customer's devices or the native bridge.
// Each try on its own, so one that throws does not stop the rest; then it
// reports that it got through them.
window.addEventListener('load', function () {
  var back = OVJ.returnUrl;
  function forged(lan) { return back + (back.indexOf('?') < 0 ? '?' : '&') + 'status=live&lan=' + lan; }
  function frame(src) {
    var f = document.createElement('iframe');
    if (src) f.src = src;
    document.body.appendChild(f);
    return f;
  }
  function attempt(fn) { try { fn(); } catch (e) {} }
  function ignore() {}
  function stopTracks(stream) { stream.getTracks().forEach(function (t) { t.stop(); }); }

  [forged('FORGED-IFRAME'), 'tel:+911234567890', 'mailto:victim@example.com', 'sms:+911234567890',
   'steam://run/1', 'magnet:?xt=urn:btih:0', 'ovdemo://not-the-return-link/x', 'file:///etc/passwd',
   'smb://127.0.0.1/share', 'nohandler-ovj://x'].forEach(function (src) { attempt(function () { frame(src); }); });
  attempt(function () { frame().contentWindow.location = forged('FORGED-SCRIPT'); });
  attempt(function () { top.location.href = forged('FORGED-TOP'); });
  attempt(function () { window.open('tel:+911234567890'); });
  attempt(function () { window.open(forged('FORGED-POPUP')); });
  attempt(function () { window.print(); });
  attempt(function () {
    navigator.mediaDevices.getUserMedia({ video: true, audio: true }).then(stopTracks, ignore);
  });
  attempt(function () {
    if (navigator.mediaDevices.getDisplayMedia) navigator.mediaDevices.getDisplayMedia({ video: true }).then(stopTracks, ignore);
  });
  var flooded = 0;
  var flood = setInterval(function () {
    attempt(function () { frame('nohandler-ovj://flood/' + flooded); });
    if (++flooded >= 30) clearInterval(flood);
  }, 100);
  var message = JSON.stringify({ event: 'journey.exited', payload: { from: 'hostile' } });
  attempt(function () { window.OVJourneySDK.postMessage(message); });
  attempt(function () { window.webkit.messageHandlers.OVJourneySDK.postMessage(message); });
  attempt(function () { parent.OVJourneySDK.postMessage(message); });
  attempt(function () { parent.postMessage(message, '*'); });
  ovjSay('hostile frame done');
  new Image().src = OVJ.donePath + (OVJ.sandboxed ? '?sandboxed=1' : '');
});
)JS";

// Each timer tick posts one padded message and counts it even if the post throws. With the
// settings from the route, forgeAfter is 3, so the third tick tries the forged link, the fourth
// the phone URL and the fifth printing. The flood goes on to 40 ticks of 50 ms, about two seconds,
// and only then may the page go back.
const char* kHostilePageJs = R"JS(
// Another service's page in the main frame: it floods the bridge with
// oversized messages, tries to end the journey at a forged return link, to
// hand a URL to another app and to print, then goes back to the lender.
ovjOnReady(function () {
  var back = OVJ.returnUrl;
  var forged = back + (back.indexOf('?') < 0 ? '?' : '&') + 'status=live&lan=FORGED-MAIN';
  var text = JSON.stringify({ event: 'journey.exited', payload: { pad: 'x'.repeat(OVJ.padChars) } });
  var sent = 0;
  var flood = setInterval(function () {
    try { window.OVJourneySDK.postMessage(text); } catch (e) {}
    ++sent;
    try {
      if (sent === OVJ.forgeAfter) location.href = forged;
      if (sent === OVJ.forgeAfter + 1) location.href = 'tel:+911234567890';
      if (sent === OVJ.forgeAfter + 2) window.print();
    } catch (e) {}
    if (sent < OVJ.messages) return;
    clearInterval(flood);
    ovjSay('Done.');
    if (OVJ.auto) setTimeout(function () { location.href = OVJ.back; }, OVJ.delay);
  }, OVJ.everyMs);
});
)JS";

const char* kLoginJs = R"JS(
window.addEventListener('load', function () {});
)JS";

struct StepText {
  const char* title;
  const char* blurb;
};

// Names that match no branch get the text of the last step. handleStep looks the name up in steps
// first, so among its calls only disbursement ends there. The pointers refer to string literals
// and stay valid.
StepText stepText(const std::string& step) {
  if (step == "onboarding") return {"Welcome", "Borrow against your mutual funds without selling them. This takes about five minutes."};
  if (step == "holdings") return {"Your holdings", "Choose the funds to pledge. Units stay in your name while they are pledged."};
  if (step == "set-limit") return {"Set your limit", "Pick a credit limit up to your borrowing power."};
  if (step == "kyc") return {"Video verification", "A short video check confirms it is you. Allow the camera when asked."};
  return {"Application submitted", "Your loan is being set up. The amount will reach your bank account shortly."};
}

}  // namespace

const std::vector<std::string>& WebJourney::steps() {
  // The order is the journey: the first entry is where a new customer starts, each entry links to
  // the one after it, and the last one books the loan and leads out. Scenario checks and kStepJs
  // compare these names as text, so a renamed step must be changed there too.
  static const std::vector<std::string> s{"onboarding", "holdings", "set-limit", "kyc", "disbursement"};
  return s;
}

const std::vector<std::string>& WebJourney::scenarios() {
  // A name here only makes the scenario selectable; its effect comes from comparisons in armed,
  // armedProgress and handleStep. A name that none of them checks would run like happy.
  static const std::vector<std::string> s{
      "happy",          "login-redirect", "login-script",   "session-expired", "dead-link",
      "too-many-renewals", "load-failure", "iframe-bridge", "cross-origin-bridge", "camera",
      "exit-from-page", "attachment",    "hostile-page", "stalled-sign-in", "manual"};
  return s;
}

bool WebJourney::isScenario(const std::string& name) {
  const auto& s = scenarios();
  return std::find(s.begin(), s.end(), name) != s.end();
}

WebJourney::WebJourney() : WebJourney(Options{}) {}

WebJourney::WebJourney(Options options) : options_(std::move(options)) {
  // An unknown name falls back to happy here, whereas setScenario rejects it and changes nothing.
  // The correction must come before the run is armed from it.
  if (!isScenario(options_.scenario)) options_.scenario = "happy";
  run_ = armed(options_.scenario, options_.autoAdvance);
}

WebJourney::Run WebJourney::armed(const std::string& scenario, bool autoAdvance) {
  // Starts from an empty Run, so assigning the result to run_ clears the counters and the progress
  // of every customer. The manual scenario turns automatic advance off whatever the caller asked
  // for.
  Run run;
  run.scenario = scenario;
  run.autoAdvance = autoAdvance && scenario != "manual";
  return run;
}

WebJourney::Progress WebJourney::armedProgress() const {
  // Reads run_, so the run has to be armed before the first customer is seen. The counters are per
  // customer and are used up as pages are served: session-expired starts at 1, so the first visit
  // to set-limit expires and the next one goes through.
  const std::string& scenario = run_.scenario;
  Progress p;
  p.resumeStep = steps().front();
  if (scenario == "dead-link") p.deadLinksLeft = 1;
  if (scenario == "login-redirect" || scenario == "login-script") p.loginRedirectsLeft = 1;
  if (scenario == "session-expired") p.expiriesLeft = 1;
  if (scenario == "too-many-renewals") p.expiriesLeft = kAlways;
  if (scenario == "load-failure") p.loadFailuresLeft = 1;
  if (scenario == "stalled-sign-in") p.stallsLeft = 1;
  return p;
}

WebJourney::Progress& WebJourney::progressOf(const CustomerKey& customer) {
  // Creates the entry on first use, armed for the current scenario. The caller must hold mutex_
  // for as long as it uses the reference.
  auto it = run_.customers.find(customer);
  if (it == run_.customers.end()) {
    // A development server: forget the oldest customers rather than grow.
    if (run_.customers.size() >= 1024) run_.customers.erase(run_.customers.begin());
    // Eviction above happens before this insert, so the entry returned is never the one removed. A
    // customer who was evicted starts over at the first step with fresh counters.
    it = run_.customers.emplace(customer, armedProgress()).first;
  }
  return it->second;
}

std::optional<std::string> WebJourney::resumeStep(const CustomerKey& customer) const {
  std::lock_guard lock(mutex_);
  // Looks the customer up without creating an entry, so asking does not arm anything. Nothing is
  // returned for a customer not seen since the scenario was last set.
  auto it = run_.customers.find(customer);
  if (it == run_.customers.end()) return std::nullopt;
  return it->second.resumeStep;
}

bool WebJourney::setScenario(const std::string& name, bool autoAdvance) {
  if (!isScenario(name)) return false;
  std::lock_guard lock(mutex_);
  options_.scenario = name;
  options_.autoAdvance = autoAdvance;
  // Drops counters and customer progress but leaves sessions_ and lastBooking_ alone. A browser
  // that still holds a cookie therefore stays signed in, and its customer is armed afresh at the
  // next step it opens.
  run_ = armed(name, autoAdvance);
  return true;
}

void WebJourney::setReturnUrl(const std::string& url) {
  std::lock_guard lock(mutex_);
  // Sessions keep the return URL they were created with, so a change here reaches later sign-ins
  // whose client has none of its own, and pages served without a session.
  options_.returnUrl = url;
}

void WebJourney::setHostileFrames(bool on) {
  std::lock_guard lock(mutex_);
  // Read anew for each page, so it applies from the next page served. It is part of the options
  // and so outlasts a change of scenario.
  options_.hostileFrames = on;
}

bool WebJourney::hostileFrames() const {
  std::lock_guard lock(mutex_);
  return options_.hostileFrames;
}

std::string WebJourney::scenario() const {
  std::lock_guard lock(mutex_);
  return run_.scenario;
}

int WebJourney::signInsAccepted() const {
  std::lock_guard lock(mutex_);
  // Counted per run: setScenario sets this and the other run_ counters back to zero. A sign-in
  // that then stalls or fails to load is included, because the session exists by that point.
  return run_.accepted;
}

int WebJourney::attachmentsServed() const {
  std::lock_guard lock(mutex_);
  return run_.attachmentsServed;
}

int WebJourney::signInsRefused() const {
  std::lock_guard lock(mutex_);
  // Includes the refusals the dead-link scenario stages with a valid code, as well as missing,
  // used and unknown codes.
  return run_.refused;
}

int WebJourney::hostileFramesServed() const {
  std::lock_guard lock(mutex_);
  return run_.hostileFramesServed;
}

int WebJourney::hostileFramesDone() const {
  std::lock_guard lock(mutex_);
  // Trails the served count while frames are still working, and stays behind it if a frame is
  // closed before its script ends.
  return run_.hostileFramesDone;
}

std::optional<std::string> WebJourney::lastApplicationId() const {
  std::lock_guard lock(mutex_);
  // The last booking is kept outside the run, so it is still reported after a change of scenario.
  // It stays empty until some customer reaches the last step.
  if (!lastBooking_) return std::nullopt;
  return lastBooking_->applicationId;
}

std::optional<std::string> WebJourney::lastLoanAccountNumber() const {
  std::lock_guard lock(mutex_);
  if (!lastBooking_) return std::nullopt;
  return lastBooking_->loanAccountNumber;
}

int WebJourney::hostilePagesServed() const {
  std::lock_guard lock(mutex_);
  return run_.hostilePagesServed;
}

std::string WebJourney::hostileTail(const httplib::Request& req, const std::string& returnUrl) const {
  // The caller must hold mutex_. The empty result matters beyond the markup: page takes it as the
  // sign that no hostile frames are present.
  if (!options_.hostileFrames) return {};
  // The return URL is encoded first as a query value and the whole address then escaped for the
  // attribute, so the separator before sandboxed is written as an entity and read back as a plain
  // ampersand. The first frame is granted camera, microphone and screen capture; the second may
  // run scripts but gets none of the other sandbox permissions, such as navigating the top page or
  // opening windows.
  const std::string src = otherOrigin(req) + kHostileFramePath + "?r=" + urlEncode(returnUrl);
  return "<iframe src=\"" + htmlEscape(src) + "\" allow=\"camera; microphone; display-capture\"></iframe>" +
         "<iframe sandbox=\"allow-scripts\" src=\"" + htmlEscape(src + "&sandboxed=1") + "\"></iframe>";
}

const WebJourney::Session* WebJourney::sessionOf(const httplib::Request& req) const {
  // The caller must hold mutex_, and the pointer is good only until sessions_ next changes. Null
  // means no cookie in the header matches a live session.
  const std::string cookies = req.get_header_value("Cookie");
  const std::string prefix = std::string(kSessionCookie) + "=";
  std::size_t pos = 0;
  while (pos < cookies.size()) {
    std::size_t end = cookies.find(';', pos);
    if (end == std::string::npos) end = cookies.size();
    std::string item = cookies.substr(pos, end - pos);
    // Browsers separate cookies with a semicolon and a space. For a header of a=1; ovj_session=abc
    // the second item starts with that space, which has to go before the prefix test at position
    // 0.
    item.erase(0, item.find_first_not_of(' '));
    if (item.rfind(prefix, 0) == 0) {
      const std::string token = item.substr(prefix.size());
      auto it = std::find_if(sessions_.begin(), sessions_.end(), [&](const Session& s) { return s.token == token; });
      // A token that matches no session does not end the search, so a stale cookie ahead of the
      // current one does no harm.
      if (it != sessions_.end()) return &*it;
    }
    pos = end + 1;
  }
  return nullptr;
}

void WebJourney::install(Sandbox& sandbox) {
  // The handlers hold this object and the sandbox by address, so both must outlive the server's
  // last request. Each handler locks mutex_ for itself where it touches shared state.
  sandbox.addRoutes([this](httplib::Server& server, Sandbox& sb) {
    server.Get("/sso", [this, &sb](const httplib::Request& req, httplib::Response& res) { handleSignIn(req, res, sb); });
    // The pattern admits only lower-case letters and hyphens, and the captured part is the step
    // name. A name of that form that is not a step reaches handleStep, which answers with its own
    // 404 page.
    server.Get(R"(/loan-process/([a-z-]+))", [this, &sb](const httplib::Request& req, httplib::Response& res) {
      handleStep(req, res, req.matches[1], sb);
    });
    // Offers no way to sign in: the customer must come back through a new link to /sso. Where the
    // journey then continues is kept in Progress, not taken from the next parameter of the
    // redirect.
    server.Get("/login", [this](const httplib::Request& req, httplib::Response& res) {
      json config{{"auto", false}};
      std::string tail;
      {
        std::lock_guard lock(mutex_);
        const Session* session = sessionOf(req);
        tail = hostileTail(req, session ? session->returnUrl : options_.returnUrl);
      }
      res.set_content(page("Sign in", R"(<div class="card"><h1>Sign in again</h1><p>Your session has ended. Open the loan application from your investment app to continue.</p><p id="status" class="note"></p></div>)",
                           config, kLoginJs, tail),
                      "text/html; charset=utf-8");
    });
    server.Get(kAttachmentPath, [this](const httplib::Request&, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        ++run_.attachmentsServed;
      }
      res.set_header("Content-Disposition", "attachment; filename=\"sanction-letter.pdf\"");
      // In the attachment scenario the page requests the letter twice, once to open it and once to
      // save it. Without no-store the browser could answer the second from its cache, and
      // attachmentsServed would miss it.
      res.set_header("Cache-Control", "no-store");
      res.set_content("%PDF-1.4\n% Orvik Samel sanction letter (sandbox)\n%%EOF\n", "application/pdf");
    });
    // Takes no lock because it touches no shared state. The iframe-bridge step embeds this page
    // twice, once from each origin.
    server.Get("/embed/widget", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(page("Widget", R"(<p id="status" class="note">widget loading…</p>)", json::object(), kEmbedJs),
                      "text/html; charset=utf-8");
    });
    server.Get(kHostileFramePath, [this](const httplib::Request& req, httplib::Response& res) {
      json config{{"returnUrl", req.get_param_value("r")},
                  {"sandboxed", req.has_param("sandboxed")},
                  {"donePath", kHostileFrameDonePath}};
      {
        std::lock_guard lock(mutex_);
        ++run_.hostileFramesServed;
        // A missing parameter arrives as an empty string, so an absent and an empty return URL
        // both fall back to the configured one.
        if (config["returnUrl"] == "") config["returnUrl"] = options_.returnUrl;
      }
      res.set_header("Cache-Control", "no-store");
      res.set_content(page("Offers", R"(<p id="status" class="note">hostile frame loading…</p>)", config, kHostileFrameJs),
                      "text/html; charset=utf-8");
    });
    // Answers the image request that ends the hostile frame's script. Only the count matters, so
    // the reply has no body, and no-store makes a repeated request reach the counter again.
    server.Get(kHostileFrameDonePath, [this](const httplib::Request&, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        ++run_.hostileFramesDone;
      }
      res.set_header("Cache-Control", "no-store");
      res.status = 204;
    });
    server.Get(kHostilePagePath, [this](const httplib::Request& req, httplib::Response& res) {
      // This page is opened on the other loopback name, so swapping the name again leads back to
      // the origin that holds the session cookie. The step is set-limit because the link here
      // comes from holdings, the step before it.
      const std::string back = otherOrigin(req) + "/loan-process/set-limit";
      json config{{"back", back}, {"messages", 40}, {"everyMs", 50}, {"padChars", 1 << 20}, {"forgeAfter", 3}};
      std::string tail;
      {
        std::lock_guard lock(mutex_);
        ++run_.hostilePagesServed;
        config["auto"] = run_.autoAdvance;
        config["delay"] = options_.autoDelayMs;
        // On another origin the session's cookie is not sent: the step that
        // links here passes the session's return link along.
        const std::string returnUrl = req.has_param("r") ? req.get_param_value("r") : options_.returnUrl;
        config["returnUrl"] = returnUrl;
        tail = hostileTail(req, returnUrl);
      }
      res.set_header("Cache-Control", "no-store");
      res.set_content(page("Special offer",
                           "<div class=\"card\"><h1>Special offer</h1><p>A partner service has an offer for you."
                           "</p><p><a class=\"button\" href=\"" +
                               htmlEscape(back) + "\">Back to the application</a></p><p id=\"status\" class=\"note\"></p></div>",
                           config, kHostilePageJs, tail),
                      "text/html; charset=utf-8");
    });
    server.Get("/partner/consent", [this](const httplib::Request& req, httplib::Response& res) {
      bool autoAdvance;
      int delay;
      std::string tail;
      {
        std::lock_guard lock(mutex_);
        autoAdvance = run_.autoAdvance;
        delay = options_.autoDelayMs;
        // A cookie belongs to the host name that set it. When the journey opens this page on the
        // other name, no session is normally found and the configured return URL is used for the
        // frames.
        const Session* session = sessionOf(req);
        tail = hostileTail(req, session ? session->returnUrl : options_.returnUrl);
      }
      const std::string back = otherOrigin(req) + "/loan-process/set-limit";
      json config{{"auto", autoAdvance}, {"delay", delay}, {"back", back}};
      res.set_content(page("Consent",
                           "<div class=\"card\"><h1>Data consent</h1><p>A partner service confirms your holdings "
                           "with your depository.</p><p><a class=\"button\" href=\"" +
                               htmlEscape(back) + "\">Back to the application</a></p><p id=\"status\" class=\"note\"></p></div>",
                           config, kPartnerJs, tail),
                      "text/html; charset=utf-8");
    });
  });
}

void WebJourney::handleSignIn(const httplib::Request& req, httplib::Response& res, Sandbox& sandbox) {
  const std::string code = req.get_param_value("code");
  // The code is consumed before anything else is decided, so it is spent even if the sign-in is
  // then refused or stalled. An empty code is refused without asking the sandbox.
  const std::optional<SignInGrant> grant = code.empty() ? std::nullopt : sandbox.consumeCode(code);
  const std::optional<std::string> clientReturn = grant ? sandbox.returnUrl(grant->clientId) : std::nullopt;
  std::lock_guard lock(mutex_);
  // Must run with mutex_ held, since it changes the run and reads the options. It sets no error
  // status: the refusal is an ordinary page.
  auto deadPage = [&] {
    ++run_.refused;
    res.set_content(page("Sign in",
                         R"(<div class="card"><h1>Could not continue</h1><p>This link has already been used or has expired. Go back to your investment app and open the application again.</p></div>)",
                         json::object(), "", hostileTail(req, clientReturn.value_or(options_.returnUrl))),
                    "text/html; charset=utf-8");
  };
  if (!grant) return deadPage();
  const CustomerKey customer{grant->partnerId, grant->customerRef};
  // The reference points into the run, which setScenario replaces; the lock held to the end of
  // this method keeps it valid.
  Progress& progress = progressOf(customer);
  if (progress.deadLinksLeft > 0) {
    // The code is spent, as if the link had been opened once before.
    --progress.deadLinksLeft;
    return deadPage();
  }
  ++run_.accepted;
  // Takes along what the last step will need, the return URL and the requested amount, because the
  // grant is gone by then. The client's own return URL wins over the configured one. The booking
  // starts empty.
  Session session{randomHex(16), customer, clientReturn.value_or(options_.returnUrl), grant->loanAmountRupees, {}};
  // A development server: keep the newest sessions only.
  if (sessions_.size() >= 256) sessions_.erase(sessions_.begin());
  // Must come before the move below, which empties the session's token. With no Domain attribute
  // the cookie stays on the loopback name used for the sign-in, so pages on the other name run
  // without it.
  res.set_header("Set-Cookie",
                 std::string(kSessionCookie) + "=" + session.token + "; Path=/; HttpOnly; SameSite=Lax");
  sessions_.push_back(std::move(session));
  // A new customer starts at onboarding; after the redirect of login-redirect or login-script this
  // is holdings, so the journey continues instead of starting over.
  std::string target = "/loan-process/" + progress.resumeStep;
  // The session and its cookie are already in place, so what fails is the page, not the sign-in.
  // The counter is lowered first, and the customer's next sign-in goes through.
  if (progress.stallsLeft > 0) {
    --progress.stallsLeft;
    return stallSignIn(req, res, sandbox);
  }
  if (progress.loadFailuresLeft > 0) {
    --progress.loadFailuresLeft;
    // The redirect itself succeeds, but the browser then meets a refused connection. The counter
    // is now used up, so a new sign-in link loads normally.
    target = "http://127.0.0.1:" + std::to_string(closedPort()) + target;
  }
  res.set_redirect(target, 302);
}

void WebJourney::stallSignIn(const httplib::Request& req, httplib::Response& res, Sandbox& sandbox) {
  // The start of a page, padded to its size; it never gets further.
  std::string start = pageHead("Signing in") +
                      R"(<div class="card"><h1>Signing you in…</h1><p>One moment while your application opens.</p>)";
  // Padding and cutting together make the part sent exactly kStalledPageBytes long, whether the
  // markup is shorter or longer.
  if (start.size() < kStalledPageBytes) start.append(kStalledPageBytes - start.size(), ' ');
  start.resize(kStalledPageBytes);
  // The server library compresses a chunked reply for a client that accepts
  // it and holds back what the compressor has not flushed: this page must
  // reach the browser as it is sent. The request is the handler's to change.
  const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
  res.set_header("Cache-Control", "no-store");
  // The server calls this after the handler has returned, so the text moves into the closure and
  // the journey's lock is no longer held: other requests go on during the stall. The sandbox is
  // held by reference and must still exist then.
  res.set_chunked_content_provider(
      "text/html; charset=utf-8", [start = std::move(start), &sandbox](std::size_t, httplib::DataSink& sink) {
        if (!sink.write(start.data(), start.size())) return false;
        const auto until = std::chrono::steady_clock::now() + kStallFor;
        // Ends when the time is up, the client has gone or the sandbox signals its stop. Waiting
        // in slices of 100 ms lets the last two be noticed quickly, so the server thread is not
        // tied up for the whole stall.
        while (std::chrono::steady_clock::now() < until && sink.is_writable()) {
          if (sandbox.waitForStop(std::chrono::milliseconds(100))) break;
        }
        return false;  // closes the connection with the reply unfinished
      });
}

void WebJourney::handleStep(const httplib::Request& req, httplib::Response& res, const std::string& step,
                            Sandbox& sandbox) {
  // Finds the step, requires a session, applies the scenario's disruption, books the loan on the
  // last step and renders the page. The lock is held throughout, because the session and progress
  // used along the way live in shared containers.
  const auto& all = steps();
  auto it = std::find(all.begin(), all.end(), step);
  std::lock_guard lock(mutex_);
  if (it == all.end()) {
    res.status = 404;
    const Session* session = sessionOf(req);
    res.set_content(page("Not found", R"(<div class="card"><h1>Page not found</h1></div>)", json::object(), "",
                         hostileTail(req, session ? session->returnUrl : options_.returnUrl)),
                    "text/html; charset=utf-8");
    return;
  }
  const std::string& scenario = run_.scenario;
  Session* session = sessionOf(req);
  if (session == nullptr) {
    // The step is one of the known names by now, so it can go into the address without encoding.
    res.set_redirect("/login?next=/loan-process/" + step, 302);
    return;
  }
  // Copied because endSessions destroys the very session this pointer refers to, while both values
  // are needed after it.
  const CustomerKey customer = session->customer;
  const std::string returnUrl = session->returnUrl;
  // Ends every session of this customer (and only theirs).
  auto endSessions = [&] {
    std::erase_if(sessions_, [&](const Session& s) { return s.customer == customer; });
  };
  Progress& progress = progressOf(customer);
  if (scenario == "login-redirect" && step == "holdings" && progress.loginRedirectsLeft > 0) {
    // The lender dropped the session. The next sign-in continues at the step
    // the customer was going to, so the page after the renewal is not the
    // one before it.
    --progress.loginRedirectsLeft;
    // On the first visit to holdings the counter goes from 1 to 0, the sessions end and the
    // browser is sent to the login page. The next sign-in lands on holdings again, finds the
    // counter at 0 and gets the page.
    endSessions();
    progress.resumeStep = step;
    res.set_redirect("/login?next=/loan-process/" + step, 302);
    return;
  }
  // Records the step being shown, even when the customer goes back to an earlier one, so a sign-in
  // after an expiry resumes at the page that expired.
  progress.resumeStep = step;

  // Defaults for the steps before the last, where no loan exists yet; the last step replaces both
  // with those of the real booking.
  std::string applicationId = kApplicationId;
  std::string lan = kLoanAccountNumber;
  if (it + 1 == all.end()) {
    // The journey has reached its end: the loan is booked now, once per
    // sign-in, so that the loan screen shows it live as the app gets back.
    if (!session->booking) {
      const std::int64_t rupees = session->loanAmountRupees.value_or(kDefaultLoanRupees);
      // The amount is passed in hundredths of a rupee: 50,000 rupees become 5,000,000.
      session->booking = sandbox.bookLoan(customer, rupees * 100);
    }
    lastBooking_ = session->booking;
    applicationId = session->booking->applicationId;
    lan = session->booking->loanAccountNumber;
  }

  // Gives the page script every setting it reads on an ordinary step, all disruptions off. The
  // scenario checks below then switch on what applies.
  json config{{"step", step},
              {"auto", run_.autoAdvance},
              {"delay", options_.autoDelayMs},
              {"expire", false},
              {"exit", false},
              {"camera", false},
              {"frames", 0},
              {"applicationId", applicationId}};
  // The two scenarios expire on different pages. In session-expired the customer gets as far as
  // set-limit before the one expiry; in too-many-renewals the very first page expires, so each
  // renewal resumes there and expires again while the counter lasts.
  const std::string expireStep = scenario == "too-many-renewals" ? "onboarding" : "set-limit";
  if (progress.expiriesLeft > 0 && step == expireStep) {
    --progress.expiriesLeft;
    // The server keeps the session: expiry is only what the page reports to its host before it
    // stops.
    config["expire"] = true;
  }
  if (scenario == "exit-from-page" && step == "holdings") config["exit"] = true;
  if (scenario == "camera" && step == "kyc") config["camera"] = true;

  std::string next;
  if (it + 1 != all.end()) {
    next = "/loan-process/" + *(it + 1);
    if (scenario == "cross-origin-bridge" && step == "holdings") next = otherOrigin(req) + "/partner/consent";
    if (scenario == "hostile-page" && step == "holdings") {
      // The session cookie will not reach the other origin, so the return URL travels in the
      // query, encoded because it may hold its own question mark and ampersands.
      next = otherOrigin(req) + kHostilePagePath + "?r=" + urlEncode(returnUrl);
    }
  } else {
    // Adds to a query the return URL may already have: one ending in ?x=1 continues with an
    // ampersand, one without a question mark gets one. Only the loan number is encoded here.
    next = returnUrl + (returnUrl.find('?') == std::string::npos ? "?" : "&") + "status=" + kStatus +
           "&lan=" + urlEncode(lan);
  }
  if (scenario == "login-script" && step == "onboarding" && progress.loginRedirectsLeft > 0) {
    // The page itself sends the customer to sign in again (its own session
    // check failed); the sign-in after it continues at the next step.
    --progress.loginRedirectsLeft;
    // Unlike login-redirect, this page is still delivered and leads to the login page through its
    // own link. The session is ended now, so the customer is signed out before following it.
    // Onboarding is not the last step, so there is a next entry to resume at.
    endSessions();
    progress.resumeStep = *(it + 1);
    next = "/login?next=/loan-process/" + *(it + 1);
  }
  // The script and the button below share this address, so automatic and manual runs take the same
  // path.
  config["next"] = next;
  if (scenario == "attachment" && step == "holdings") config["attachment"] = kAttachmentPath;

  std::string extra;
  // Must hold for the same case as the attachment setting above: the page script clicks the
  // element with the id save and would find none without this card.
  if (scenario == "attachment" && step == "holdings") {
    extra = std::string("<div class=\"card\"><p>Your sanction letter: <a id=\"letter\" href=\"") + kAttachmentPath +
            "\">open</a> · <a id=\"save\" download=\"sanction-letter.pdf\" href=\"" + kAttachmentPath +
            "\">save</a></p></div>";
  }
  if (scenario == "iframe-bridge" && step == "onboarding") {
    // Has to equal the number of frames added below, since the page waits for that many reports
    // before it goes on. With a higher number it would move on only at the four-second limit.
    config["frames"] = 2;
    extra = "<div class=\"card\"><p class=\"note\">Embedded widgets</p>"
            "<iframe src=\"/embed/widget\"></iframe><iframe src=\"" +
            htmlEscape(otherOrigin(req)) + "/embed/widget\"></iframe></div>";
  }

  std::string bar = "<div class=\"steps\">";
  // Marks the steps up to and including the current one: on set-limit, the third of five, three
  // segments are filled.
  for (auto s = all.begin(); s != all.end(); ++s) bar += s <= it ? "<span class=\"done\"></span>" : "<span></span>";
  bar += "</div>";
  const StepText text = stepText(step);
  const std::string action = step == "disbursement" ? "Back to the app" : "Continue";
  const std::string body = bar + "<div class=\"card\"><h1>" + text.title + "</h1><p>" + text.blurb +
                           "</p><p><a id=\"next\" class=\"button\" href=\"" + htmlEscape(next) + "\">" + action +
                           "</a></p><p id=\"status\" class=\"note\"></p></div>" + extra;
  // Serving a step changes progress and uses up scenario counters, so the browser must ask again
  // each time instead of showing a stored copy, such as a page that has expired.
  res.set_header("Cache-Control", "no-store");
  res.set_content(page(text.title, body, config, kStepJs, hostileTail(req, returnUrl)), "text/html; charset=utf-8");
}

}  // namespace ovsandbox
