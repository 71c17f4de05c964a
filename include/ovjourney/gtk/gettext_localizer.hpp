#pragma once
// The default lookup of fixed texts on Linux: gettext in the host
// application's text domain.

#include <string>

#include "ovjourney/ui/localizer.hpp"

namespace ov::gtk {

class GettextLocalizer final : public ui::Localizer {
 public:
  // Empty `domain`: the host's current text domain (textdomain()).
  explicit GettextLocalizer(std::string domain = {}) : domain_(std::move(domain)) {}
  std::string lookup(std::string_view key) const override;

 private:
  std::string domain_;
};

}  // namespace ov::gtk
