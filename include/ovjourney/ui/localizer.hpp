#pragma once
// How fixed texts of the native screens become the host's words. The host may
// install its own lookup; without one, the GTK platform asks gettext in the
// host's text domain. Texts that arrive as data are never looked up.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ovjourney/ui/view.hpp"

namespace ov::ui {

class Localizer {
 public:
  virtual ~Localizer() = default;
  // The host's text for `key`, or `key` itself when it has none.
  virtual std::string lookup(std::string_view key) const = 0;
};

// Process-wide; set and read on the UI thread. nullptr restores the platform's default.
void setLocalizer(std::shared_ptr<const Localizer> localizer);
std::shared_ptr<const Localizer> localizer();

// Replaces each "%s" (or "%@") in `format` with the next of `args`, verbatim,
// and "%%" with "%". Never interprets anything else: the args are data.
std::string substitute(std::string_view format, const std::vector<std::string>& args);

// The text of `run` as shown: looked up through `l` when localised (no
// lookup when `l` is null), then with its args filled in.
std::string resolve(const TextRun& run, const Localizer* l);

}  // namespace ov::ui
