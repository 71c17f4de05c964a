#pragma once
// Everything the library takes from the platform it runs on, in one bundle.
// A platform (GTK: ov::gtk::install) builds it and hands it to
// OvJourney::setPlatform before the first launch.

#include <memory>

#include "ovjourney/platform/key_value_store.hpp"
#include "ovjourney/platform/media_access.hpp"
#include "ovjourney/platform/presenter.hpp"
#include "ovjourney/platform/ui_executor.hpp"
#include "ovjourney/platform/url_opener.hpp"
#include "ovjourney/platform/web_view.hpp"

namespace ov {

struct OvPlatform {
  UiExecutorPtr uiExecutor;
  PresenterPtr presenter;
  WebViewFactory makeWebView;
  KeyValueStorePtr store;
  MediaAccessPtr mediaAccess;
  UrlOpenerPtr urlOpener;

  // True when every member is set.
  bool isComplete() const {
    return uiExecutor && presenter && makeWebView && store && mediaAccess && urlOpener;
  }
};

}  // namespace ov
