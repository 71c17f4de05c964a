#pragma once
// The native screens shown over and beside the web journey: the overlay and
// its three screens, the header bar and the two sheets. Each is a value built
// from its state and callbacks; body() gives its view tree. Callbacks take
// nothing, return nothing and are called on the UI thread.

#include <functional>
#include <memory>
#include <string>

#include "models/journey_model.hpp"
#include "ovjourney/ui/view.hpp"

namespace ov {

// Upper-cased first grapheme of `partnerName` (may be several letters); "P"
// when the name is empty.
std::string partnerInitial(const std::string& partnerName);

struct LaunchView {
  std::string partnerName;
  double progress = 0;  // <= 0: the bar is indeterminate
  ui::View body() const;
};

struct ReconnectingView {
  ui::View body() const;
};

struct LoadFailedView {
  std::string message;  // data: shown verbatim
  std::function<void()> onRetry;
  std::function<void()> onBack;
  ui::View body() const;
};

// Chooses its screen by the model's phase alone, read when body() runs. The
// host re-renders it whenever the model announces a change.
struct JourneyOverlay {
  std::shared_ptr<JourneyModel> model;
  std::string partnerName;
  std::function<void()> onRetry;
  std::function<void()> onBack;
  ui::View body() const;
};

// The bar above the web view (and the loan screen): close button, lender mark
// and, when `secured`, the "Secured" badge.
struct SdkHeader {
  std::function<void()> onClose;
  bool secured = true;
  ui::View body() const;
};

struct ExitSheet {
  std::string partnerName;
  bool nothingPledged = false;
  std::function<void()> onLeave;
  std::function<void()> onStay;
  ui::View body() const;
};

struct CameraDeniedSheet {
  std::function<void()> onOpenSettings;
  std::function<void()> onDismiss;
  ui::View body() const;
};

}  // namespace ov
