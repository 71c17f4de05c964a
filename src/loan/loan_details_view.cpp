#include "loan/loan_details_view.hpp"

#include <algorithm>
#include <utility>

#include "loan/loan_body.hpp"
#include "overlay/components.hpp"
#include "overlay/palette.hpp"
#include "overlay/screens.hpp"
#include "runtime/with_timeout.hpp"

namespace ov {

using namespace ui;

View LoanErrorState::body() const {
  return vstack(HAlign::center, 0,
                {
                    symbol("wifi.slash", 32, Weight::regular, palette::caution),
                    multiline(kerning(text(key("We couldn't load your loan"), {22, Weight::semibold}, palette::ink),
                                      -0.4),
                              HAlign::center)
                        .padding(Insets::only(Edge::top, 16)),
                    multiline(lineSpacing(text(verbatim(message), {13, Weight::regular}, palette::inkSecondary), 3),
                              HAlign::center)
                        .padding(Insets::only(Edge::top, 6)),
                    PrimaryButton{"Try again", onRetry}.body().padding(Insets::only(Edge::top, 20)),
                })
      .padding(24);
}

std::shared_ptr<LoanDetailsView> LoanDetailsView::create(LoanLoad load, std::function<void()> onClose,
                                                         UiExecutorPtr ui, WallClock now) {
  return std::shared_ptr<LoanDetailsView>(
      new LoanDetailsView(std::move(load), std::move(onClose), std::move(ui), std::move(now)));
}

LoanDetailsView::LoanDetailsView(LoanLoad load, std::function<void()> onClose, UiExecutorPtr ui, WallClock now)
    : load_(std::move(load)), onClose_(std::move(onClose)), ui_(std::move(ui)), now_(std::move(now)) {}

void LoanDetailsView::appear() { reload(); }

void LoanDetailsView::disappear() {
  // Each one ends as a cancelled fetch; nobody is left to see it.
  auto running = inFlight_;
  for (const auto& s : running) s->request_stop();
}

void LoanDetailsView::reload() {
  loading_ = true;
  error_.reset();
  ++running_;
  auto stop = std::make_shared<std::stop_source>();
  inFlight_.push_back(stop);
  changed();

  std::weak_ptr<LoanDetailsView> weak = weak_from_this();
  // Held weakly: the executor holds the time limit's timer, which holds this.
  std::weak_ptr<UiExecutor> weakUi = ui_;
  auto done = [weak, weakUi, stop](Result<OvLoanDetails, OvError> result) {
    auto apply = [weak, stop, result = std::move(result)]() mutable {
      if (auto self = weak.lock()) self->finish(stop, std::move(result));
    };
    UiExecutorPtr ui = weakUi.lock();
    if (!ui) return;  // the UI thread is gone, and with it the screen
    if (ui->isUiThread()) apply();
    else ui->post(std::move(apply));
  };
  // The fetch is held by value: a screen that goes away mid-fetch is not
  // needed for the fetch to end.
  LoanLoad load = load_;
  withTimeout<OvLoanDetails>(
      schedulerOn(ui_), kLoadLimit,
      [load](std::stop_token token, std::function<void(Result<OvLoanDetails, OvError>)> answer) {
        load(std::move(token), std::move(answer));
      },
      std::move(done), stop->get_token());
}

void LoanDetailsView::finish(const std::shared_ptr<std::stop_source>& stop, Result<OvLoanDetails, OvError> result) {
  std::erase(inFlight_, stop);
  --running_;
  if (result.ok()) {
    loan_ = std::move(result).value();
    updatedAt_ = now_();
    // Fresh figures are not stale, whatever an overlapping fetch reported
    // before this one ended.
    error_.reset();
  } else {
    // The cause is never shown: a lender's message, a lost connection, the
    // time limit and a cancellation all read the same.
    error_ = kFailureText;
  }
  loading_ = false;
  changed();
}

void LoanDetailsView::changed() const {
  if (onChange_) onChange_();
}

View LoanDetailsView::body() const {
  // Controls reach the screen weakly: a tree kept on screen must not keep it alive.
  std::weak_ptr<LoanDetailsView> self = std::const_pointer_cast<LoanDetailsView>(shared_from_this());
  View content;
  if (loan_) {
    content = refreshable(scroll(LoanBody{*loan_, updatedAt_, error_}.body()),
                          [self] {
                            if (auto s = self.lock()) s->reload();
                          },
                          running_ > 0, palette::brand);
  } else if (loading_) {
    content = circularProgress(std::nullopt, palette::inkMuted, 1.3);
  } else {
    UiExecutorPtr ui = ui_;
    content = LoanErrorState{error_.value_or(""), [self, ui] {
                               // A new task on the UI thread, as a tap's work should be.
                               ui->post([self] {
                                 if (auto s = self.lock()) s->reload();
                               });
                             }}
                  .body();
  }
  content.frame({.maxWidth = kInfinity, .maxHeight = kInfinity}).background(Shape::rectangle(), palette::canvas);
  return vstack(HAlign::center, 0, {SdkHeader{onClose_, true}.body(), std::move(content)})
      .background(Shape::rectangle(), palette::surface);
}

}  // namespace ov
