#pragma once
// The body of OvJourney::launch once on the UI thread, with the link source
// given (launch builds it on signInLink). Checks the configuration and the
// screen to present on, sets the pending mark, presents a journey controller
// and starts it; `completion` gets the one result, after which the mark is
// removed. UI thread only.

#include <functional>

#include "facade/facade_state.hpp"
#include "journey/journey_controller.hpp"
#include "ovjourney/ov_journey_event.hpp"
#include "ovjourney/ov_journey_result.hpp"
#include "ovjourney/platform/presenter.hpp"

namespace ov {

// On `client`; the second form on the shared client.
void launchJourney(const facade::ClientStatePtr& client, GetLink getLink, ScreenPtr from,
                   OvJourneyEventCallback onEvent, std::function<void(OvJourneyResult)> completion);
void launchJourney(GetLink getLink, ScreenPtr from, OvJourneyEventCallback onEvent,
                   std::function<void(OvJourneyResult)> completion);

}  // namespace ov
