// Client::launch and resumePending: they build the journey controller, so
// they live with it (the facade module does not depend on the journey module).

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include "facade/facade_state.hpp"
#include "facade/journey_launch.hpp"
#include "journey/journey_launch.hpp"
#include "journey/journey_controller.hpp"
#include "ovjourney/client.hpp"
#include "ovjourney/log.hpp"
#include "ovjourney/ov_journey.hpp"

namespace ov {

namespace facade {
namespace {

constexpr const char* kNotConfiguredMessage = "Call OvJourney.configure before launch.";
constexpr const char* kNoScreenMessage = "No screen to show the journey on.";
constexpr const char* kAlreadyOpenMessage = "A journey is already open.";

// Each call fetches a fresh link for the same customer and amount. It answers
// as soon as it is asked to stop; a late reply of the abandoned request is dropped.
GetLink makeGetLink(ClientStatePtr client, OvCustomer customer, std::optional<double> loanAmountRupees) {
  return [client = std::move(client), customer = std::move(customer), loanAmountRupees](
             std::stop_token stop, std::function<void(Result<std::string, OvError>)> done) {
    struct Call {
      std::atomic<bool> answered{false};
      std::function<void(Result<std::string, OvError>)> done;
      std::stop_source cancelRequest;
      void answer(Result<std::string, OvError> r) {
        if (answered.exchange(true)) return;
        auto d = std::move(done);
        d(std::move(r));
      }
    };
    auto call = std::make_shared<Call>();
    call->done = std::move(done);
    auto onStop = std::make_shared<std::stop_callback<std::function<void()>>>(
        stop, std::function<void()>([weak = std::weak_ptr<Call>(call)] {
          if (auto c = weak.lock()) {
            c->cancelRequest.request_stop();
            c->answer(OvError::cancelled());
          }
        }));
    signInLink(client, customer, loanAmountRupees, call->cancelRequest.get_token(),
               [call, onStop](Result<std::string> result) {
                 if (result.ok()) {
                   call->answer(Result<std::string, OvError>(result.value()));
                 } else {
                   call->answer(Result<std::string, OvError>(OvError(result.error())));
                 }
               });
  };
}

// Whether a journey other than the finished or refused one is on screen.
bool anotherJourneyShown(ClientState& client) {
  auto& shown = client.config.shownJourneys;
  std::erase_if(shown, [](const std::weak_ptr<void>& j) { return j.expired(); });
  return std::any_of(shown.begin(), shown.end(), [](const std::weak_ptr<void>& j) {
    auto c = std::static_pointer_cast<JourneyController>(j.lock());
    return c && !c->finished();
  });
}

// A mark the store could not write is a journey the app may not be able to
// offer again (or one it offers forever): never kept quiet in debug mode.
void reportMarkProblem(const ClientState& client, const PendingMarkChange& change) {
  if (change.ok() || !client.config.debug) return;
  logLine(LogLevel::warning, "[OvJourneySDK] pending journey mark: " + change.problem);
}

// A store that keeps only the boolean gives every journey the same mark, the
// empty id: it goes with the last journey on screen.
bool markStaysFor(const std::string& id, ClientState& client) { return id.empty() && anotherJourneyShown(client); }

}  // namespace
}  // namespace facade

namespace {
void launchMarked(const facade::ClientStatePtr& client, GetLink getLink, ScreenPtr from,
                  OvJourneyEventCallback onEvent, std::function<void(OvJourneyResult)> completion,
                  std::vector<std::string> resumedMarks);
}  // namespace

void launchJourney(GetLink getLink, ScreenPtr from, OvJourneyEventCallback onEvent,
                   std::function<void(OvJourneyResult)> completion) {
  launchJourney(facade::sharedState(), std::move(getLink), std::move(from), std::move(onEvent),
                std::move(completion));
}

void launchJourney(const facade::ClientStatePtr& client, GetLink getLink, ScreenPtr from,
                   OvJourneyEventCallback onEvent, std::function<void(OvJourneyResult)> completion) {
  launchMarked(client, std::move(getLink), std::move(from), std::move(onEvent), std::move(completion), {});
}

namespace {

// launchJourney; `resumedMarks` are the leftovers a resumed journey stands for.
void launchMarked(const facade::ClientStatePtr& client, GetLink getLink, ScreenPtr from,
                  OvJourneyEventCallback onEvent, std::function<void(OvJourneyResult)> completion,
                  std::vector<std::string> resumedMarks) {
  using namespace facade;
  const FacadeState& s = client->config;
  if (!s.environment || !s.client || !s.returnLink) {
    completion(OvJourneyResult::failed(OvJourneyErrorCode::notConfigured, kNotConfiguredMessage));
    return;
  }
  // One journey at a time: a second launch leaves the open one (and the
  // pending mark) alone and shows nothing.
  if (anotherJourneyShown(*client)) {
    completion(OvJourneyResult::failed(OvJourneyErrorCode::loadFailed, kAlreadyOpenMessage));
    return;
  }
  const OvPlatform& p = client->platform;
  ScreenPtr over = from;
  if (!over && p.presenter) over = topViewController(*p.presenter);
  if (!over || !p.isComplete()) {
    completion(OvJourneyResult::failed(OvJourneyErrorCode::loadFailed, kNoScreenMessage));
    return;
  }

  // This journey's own mark: another instance of the app ending its journeys
  // never takes it, and it outlives this process only if the app ends first.
  KeyValueStorePtr store = p.store;
  const std::optional<bool> markBefore = store->boolValue(OvJourney::pendingKey);
  const PendingMarkChange added = store->addPendingMark();
  reportMarkProblem(*client, added);
  const std::string mark = added.id;

  // Any result ends the journey: its mark goes, and so do the leftovers it
  // was resumed for (those resumePending saw; a process that ended since has
  // left a journey nobody resumed yet, so its mark stays). Otherwise the app
  // would offer to resume them forever.
  JourneyFinish onFinish = [client, store, mark, resumedMarks = std::move(resumedMarks),
                            completion](OvJourneyResult result) {
    if (!markStaysFor(mark, *client)) reportMarkProblem(*client, store->removePendingMark(mark));
    std::vector<std::string> leftovers = resumedMarks;
    std::erase_if(leftovers, [&](const std::string& id) { return id == mark || markStaysFor(id, *client); });
    if (!leftovers.empty()) reportMarkProblem(*client, store->removeLeftoverPendingMarks(leftovers));
    completion(std::move(result));
  };
  JourneyServices services{p.uiExecutor, p.presenter, p.makeWebView, p.mediaAccess, p.urlOpener, {}};
  auto controller = JourneyController::create(std::move(getLink), *s.environment,
                                              *s.returnLink, s.partnerName, s.debug, std::move(onEvent),
                                              std::move(onFinish), std::move(services));
  std::shared_ptr<JourneyScreen> screen = controller->loadView();
  // The sign-in link is fetched while the launch screen is laid out and shown.
  const bool showable = screen && p.presenter->canPresent(over, screen);
  if (showable) controller->start();
  if (!showable || !p.presenter->present(over, screen, true, {})) {
    controller->abandon();
    // Nothing is shown, so nothing will ever finish: answer now, without the
    // mark. A shared mark is put back as it was; a journey still on screen
    // keeps it set.
    if (!markStaysFor(mark, *client)) {
      if (mark.empty() && markBefore) store->setBool(OvJourney::pendingKey, *markBefore);
      else reportMarkProblem(*client, store->removePendingMark(mark));
    }
    completion(OvJourneyResult::failed(OvJourneyErrorCode::loadFailed, kNoScreenMessage));
    return;
  }
  client->config.shownJourneys.push_back(controller);
}

// A journey is pending while this process shows one, or when a process that
// has ended left marks; `leftovers` gets those.
bool hasPendingMark(const facade::ClientState& client, std::vector<std::string>& leftovers) {
  const KeyValueStorePtr& store = client.platform.store;
  if (!store) return false;
  leftovers = store->leftoverPendingMarks();
  return !leftovers.empty() || store->holdsPendingMark();
}

void launchOn(const facade::ClientStatePtr& client, OvCustomer customer, std::optional<double> loanAmountRupees,
              ScreenPtr from, OvJourneyEventCallback onEvent, std::function<void(OvJourneyResult)> completion,
              std::vector<std::string> resumedMarks = {}) {
  UiExecutorPtr ui = client->uiExecutor();
  if (!ui) {
    // No UI thread to answer on: answer inline rather than never.
    completion(OvJourneyResult::failed(OvJourneyErrorCode::notConfigured, facade::kNotConfiguredMessage));
    return;
  }
  // Always answer later, on the UI thread, never inside the caller's call.
  auto later = [ui, completion = std::move(completion)](OvJourneyResult result) {
    ui->post([completion, result = std::move(result)] { completion(result); });
  };
  ui->post([cs = client, customer = std::move(customer), loanAmountRupees, from = std::move(from),
            onEvent = std::move(onEvent), later = std::move(later), resumedMarks = std::move(resumedMarks)]() mutable {
    launchMarked(cs, facade::makeGetLink(cs, std::move(customer), loanAmountRupees), std::move(from),
                 std::move(onEvent), std::move(later), std::move(resumedMarks));
  });
}

}  // namespace

void Client::launch(OvCustomer customer, std::optional<double> loanAmountRupees, ScreenPtr from,
                    OvJourneyEventCallback onEvent, std::function<void(OvJourneyResult)> completion) {
  launchOn(state_, std::move(customer), loanAmountRupees, std::move(from), std::move(onEvent),
           std::move(completion));
}

void Client::resumePending(OvCustomer customer, ScreenPtr from, OvJourneyEventCallback onEvent,
                           std::function<void(std::optional<OvJourneyResult>)> completion) {
  UiExecutorPtr ui = state_->uiExecutor();
  if (!ui) {
    completion(std::nullopt);
    return;
  }
  ui->post([cs = state_, customer = std::move(customer), from = std::move(from), onEvent = std::move(onEvent),
            completion = std::move(completion)]() mutable {
    std::vector<std::string> leftovers;
    if (!hasPendingMark(*cs, leftovers)) {
      completion(std::nullopt);
      return;
    }
    launchOn(cs, std::move(customer), std::nullopt, std::move(from), std::move(onEvent),
             [completion](OvJourneyResult result) { completion(std::move(result)); }, std::move(leftovers));
  });
}

void Client::closeJourneys() {
  auto run = [cs = state_] {
    // Taken first: each journey that ends updates the list.
    std::vector<std::shared_ptr<JourneyController>> journeys;
    for (const auto& j : cs->config.shownJourneys) {
      if (auto c = std::static_pointer_cast<JourneyController>(j.lock())) journeys.push_back(std::move(c));
    }
    std::vector<std::shared_ptr<std::function<void()>>> loans;
    for (const auto& l : cs->config.loanScreenClosers) {
      if (auto close = l.lock()) loans.push_back(std::move(close));
    }
    for (const auto& c : journeys) c->closeFromHost();
    for (const auto& close : loans) (*close)();
  };
  UiExecutorPtr ui = state_->uiExecutor();
  if (!ui) return;
  if (ui->isUiThread()) {
    run();
  } else {
    ui->post(std::move(run));
  }
}

void OvJourney::closeJourneys() { Client::shared()->closeJourneys(); }

void OvJourney::launch(OvCustomer customer, std::optional<double> loanAmountRupees, ScreenPtr from,
                       OvJourneyEventCallback onEvent, std::function<void(OvJourneyResult)> completion) {
  Client::shared()->launch(std::move(customer), loanAmountRupees, std::move(from), std::move(onEvent),
                  std::move(completion));
}

void OvJourney::resumePending(OvCustomer customer, ScreenPtr from, OvJourneyEventCallback onEvent,
                              std::function<void(std::optional<OvJourneyResult>)> completion) {
  Client::shared()->resumePending(std::move(customer), std::move(from), std::move(onEvent), std::move(completion));
}

}  // namespace ov
