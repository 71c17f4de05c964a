#pragma once
// The body of OvJourney::launch once on the UI thread, with the link source
// given (launch builds it on signInLink). Checks the configuration and the
// screen to present on, sets the pending mark, presents a journey controller
// and starts it; `completion` gets the one result, after which the mark is
// removed. UI thread only.

#include <functional>

#include "journey/journey_controller.hpp"
#include "ovjourney/ov_journey_event.hpp"
#include "ovjourney/ov_journey_result.hpp"
#include "ovjourney/platform/presenter.hpp"

namespace ov {

void launchJourney(GetLink getLink, ScreenPtr from, OvJourneyEventCallback onEvent,
                   std::function<void(OvJourneyResult)> completion);

}  // namespace ov
