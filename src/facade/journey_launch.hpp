#pragma once
// The platform side of a client, for the facade and the screens it presents
// (journey, loan details). UI thread only.

#include "facade/facade_state.hpp"
#include "ovjourney/platform/platform.hpp"

namespace ov::facade {

// The shared client's platform bundle; members are null until setPlatform.
const OvPlatform& platform();

// The screen to present on when the caller names none: in the first key window
// (scenes in the foreground-active state searched first), the topmost screen
// its root presents. Null when there is no key window or it has no root.
ScreenPtr topViewController(const Presenter& presenter);

}  // namespace ov::facade
