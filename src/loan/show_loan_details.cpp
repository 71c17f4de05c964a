// Client::showLoanDetails (and OvJourney's, on the shared client): the loan
// details screen, full size over the host's screen, until the user closes it.

#include <memory>
#include <utility>

#include "facade/facade_state.hpp"
#include "facade/journey_launch.hpp"
#include "loan/loan_details_view.hpp"
#include "ovjourney/client.hpp"
#include "ovjourney/ov_journey.hpp"

namespace ov {

namespace {

// What this file takes from the client, in one place.
struct Hookup {
  facade::ClientStatePtr client;
  UiExecutorPtr ui;
  PresenterPtr presenter;
};

Hookup hookup(const facade::ClientStatePtr& client) {
  return {client, client->uiExecutor(), client->platform.presenter};
}

ScreenPtr topScreen(const Hookup& h) { return h.presenter ? facade::topViewController(*h.presenter) : nullptr; }

// Every call repeats the whole fetch, the configuration test included, and
// answers on the UI thread.
LoanLoad loadFor(facade::ClientStatePtr client, OvCustomer customer) {
  return [client = std::move(client), customer = std::move(customer)](
             std::stop_token stop, std::function<void(Result<OvLoanDetails, OvError>)> done) {
    facade::fetchLoanDetails(client, customer, std::move(stop), [done = std::move(done)](Result<OvLoanDetails> r) {
      if (r.ok()) done(Result<OvLoanDetails, OvError>(std::move(r).value()));
      else done(Result<OvLoanDetails, OvError>(OvError(r.error())));
    });
  };
}

// Calls the caller's completion exactly once: when the screen has been closed
// and is gone, or, should the screen be taken down some other way, when it is
// released.
class CompletionOnce {
 public:
  CompletionOnce(UiExecutorPtr ui, std::function<void()> completion)
      : ui_(std::move(ui)), completion_(std::move(completion)) {}
  ~CompletionOnce() {
    if (completion_) ui_->post(std::move(completion_));
  }
  void complete() {
    if (auto c = std::move(completion_)) {
      completion_ = nullptr;
      c();
    }
  }

 private:
  UiExecutorPtr ui_;
  std::function<void()> completion_;
};

// What the screen keeps alive while it is shown.
struct LoanScreenOwner {
  std::shared_ptr<LoanDetailsView> view;
  std::shared_ptr<CompletionOnce> completion;
  std::shared_ptr<std::function<void()>> close;  // the client holds it weakly
  ~LoanScreenOwner() {
    if (view) view->disappear();
  }
};

void present(const Hookup& h, OvCustomer customer, const ScreenPtr& from, std::function<void()> completion) {
  ScreenPtr over = from ? from : topScreen(h);
  if (!over || !h.presenter) {
    completion();  // nothing to show it on: done, and nothing reported
    return;
  }
  auto done = std::make_shared<CompletionOnce>(h.ui, std::move(completion));
  // The cell: the shown screen, once there is one. Emptied by the first close,
  // so a second close does nothing.
  auto cell = std::make_shared<std::weak_ptr<ViewScreen>>();
  PresenterPtr presenter = h.presenter;
  std::weak_ptr<CompletionOnce> weakDone = done;
  auto onClose = [cell, presenter, weakDone] {
    std::shared_ptr<ViewScreen> screen = cell->lock();
    if (!screen) return;
    cell->reset();
    presenter->dismiss(screen, true, [weakDone] {
      if (auto d = weakDone.lock()) d->complete();
    });
  };
  auto view = LoanDetailsView::create(loadFor(h.client, std::move(customer)), onClose, h.ui);
  std::weak_ptr<LoanDetailsView> weakView = view;

  auto owner = std::make_shared<LoanScreenOwner>();
  owner->view = view;
  owner->completion = done;
  owner->close = std::make_shared<std::function<void()>>(onClose);
  ViewScreenParts parts;
  parts.title = "Your loan";
  parts.build = [weakView] {
    if (auto v = weakView.lock()) return v->body();
    return ui::clear();
  };
  // Closing the window is the screen's close button.
  parts.onCloseRequest = onClose;
  parts.owner = owner;
  std::shared_ptr<ViewScreen> screen = presenter->makeViewScreen(std::move(parts));
  if (!screen || !presenter->present(over, screen, true, {})) {
    // Nothing is shown: the owner goes with the screen and completes the call.
    return;
  }
  *cell = screen;
  auto& closers = h.client->config.loanScreenClosers;
  std::erase_if(closers, [](const auto& c) { return c.expired(); });
  closers.push_back(owner->close);
  std::weak_ptr<ViewScreen> weakScreen = screen;
  view->setOnChange([weakScreen] {
    if (auto s = weakScreen.lock()) s->invalidate();
  });
  view->appear();
}

}  // namespace

void Client::showLoanDetails(OvCustomer customer, ScreenPtr from, std::function<void()> completion) {
  UiExecutorPtr ui = state_->uiExecutor();
  if (!ui) {
    // No UI thread to show anything on, or to answer on later.
    if (completion) completion();
    return;
  }
  if (!completion) completion = [] {};
  // The client's state is held, so the screen outlives a client released meanwhile.
  ui->post([state = state_, customer = std::move(customer), from = std::move(from),
            completion = std::move(completion)]() mutable {
    present(hookup(state), std::move(customer), from, std::move(completion));
  });
}

void OvJourney::showLoanDetails(OvCustomer customer, ScreenPtr from, std::function<void()> completion) {
  Client::shared()->showLoanDetails(std::move(customer), std::move(from), std::move(completion));
}

}  // namespace ov
