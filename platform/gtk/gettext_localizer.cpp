#include "ovjourney/gtk/gettext_localizer.hpp"

#include <libintl.h>

namespace ov::gtk {

std::string GettextLocalizer::lookup(std::string_view key) const {
  // gettext returns its argument itself when there is no translation.
  const std::string k(key);
  if (k.empty()) return k;
  const char* out = domain_.empty() ? gettext(k.c_str()) : dgettext(domain_.c_str(), k.c_str());
  return out ? std::string(out) : k;
}

}  // namespace ov::gtk
