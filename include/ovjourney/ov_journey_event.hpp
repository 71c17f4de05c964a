#pragma once
// The host app's journey event callback: an event name ("journey.started",
// "step.changed", ...) and its payload, a JSON object whose absent values are
// null. Called on the UI thread.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace ov {

using OvJourneyEventCallback = std::function<void(const std::string& name, const nlohmann::json& payload)>;

}  // namespace ov
