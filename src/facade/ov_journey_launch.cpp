// Client: the platform hookup, the pending-journey mark and the search for
// the screen to present on. The launch itself lives with the journey controller.

#include <algorithm>
#include <memory>
#include <utility>

#include "facade/facade_state.hpp"
#include "facade/journey_launch.hpp"
#include "ovjourney/client.hpp"
#include "ovjourney/ov_journey.hpp"

namespace ov {

namespace facade {

const OvPlatform& platform() { return sharedState()->platform; }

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

void Client::setPlatform(OvPlatform platform) {
  if (platform.uiExecutor) setUiExecutor(platform.uiExecutor);
  state_->platform = std::move(platform);
}

// This process shows a journey, or one that has ended left its mark (resumePending
// asks the same).
bool Client::hasPendingJourney() const {
  const KeyValueStorePtr& store = state_->platform.store;
  return store && (store->holdsPendingMark() || !store->leftoverPendingMarks().empty());
}

}  // namespace ov
