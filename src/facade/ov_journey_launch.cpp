// OvJourney: the platform hookup, the pending-journey mark and the search for
// the screen to present on. The launch itself lives with the journey controller.

#include <algorithm>
#include <memory>
#include <utility>

#include "facade/facade_state.hpp"
#include "facade/journey_launch.hpp"
#include "ovjourney/ov_journey.hpp"

namespace ov {

namespace facade {

namespace {

OvPlatform& platformSlot() {
  static OvPlatform slot;
  return slot;
}

}  // namespace

const OvPlatform& platform() { return platformSlot(); }

ScreenPtr topViewController(const Presenter& presenter) {
  std::vector<SceneInfo> scenes = presenter.connectedScenes();
  std::erase_if(scenes, [](const SceneInfo& scene) { return !scene.isWindowScene; });
  std::stable_partition(scenes.begin(), scenes.end(), [](const SceneInfo& scene) {
    return scene.activation == SceneActivation::foregroundActive;
  });
  for (const SceneInfo& scene : scenes) {
    for (const WindowInfo& window : scene.windows) {
      if (!window.isKeyWindow) continue;
      ScreenPtr top = window.rootScreen;
      if (!top) return nullptr;
      while (ScreenPtr presented = presenter.presentedScreen(top)) top = std::move(presented);
      return top;
    }
  }
  return nullptr;
}

}  // namespace facade

void OvJourney::setPlatform(OvPlatform platform) {
  if (platform.uiExecutor) setUiExecutor(platform.uiExecutor);
  facade::platformSlot() = std::move(platform);
}

bool OvJourney::hasPendingJourney() {
  const KeyValueStorePtr& store = facade::platform().store;
  return store && store->boolValue(pendingKey).value_or(false);
}

}  // namespace ov
