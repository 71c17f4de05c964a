#pragma once
// Hands URLs to other applications (browser, dialler, mail, settings).

#include <functional>
#include <memory>
#include <string>

namespace ov {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;

  // Opens `url` in the application the system picks for it. `done`, when set,
  // is called exactly once, on the UI thread, with whether it opened.
  virtual void open(const std::string& url, std::function<void(bool opened)> done) = 0;

  // The URL text that opens this application's privacy / permission settings
  // (camera and microphone); empty when the system has none.
  virtual std::string appSettingsUrl() const = 0;
};

using UrlOpenerPtr = std::shared_ptr<UrlOpener>;

}  // namespace ov
