/*
 * Turns text runs into display strings: a localized run's text is a lookup key whose translation
 * becomes a format filled with the run's arguments, while other runs are returned as they are. One
 * shared slot holds the current localizer, but resolve works with the one it is handed.
 */
#include "ovjourney/ui/localizer.hpp"

#include <cctype>

namespace ov::ui {
namespace {
std::shared_ptr<const Localizer>& slot() {
  static std::shared_ptr<const Localizer> s;
  return s;
}
}  // namespace

void setLocalizer(std::shared_ptr<const Localizer> l) { slot() = std::move(l); }
std::shared_ptr<const Localizer> localizer() { return slot(); }

std::string substitute(std::string_view format, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(format.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    const char d = format[i + 1];
    if (d == '%') {
      out += '%';
      ++i;
    } else if (d == 's' || d == '@') {
      if (next < args.size()) out += args[next];
      // Counts even when the argument is missing, which then prints as nothing.
      ++next;
      ++i;
    } else if (d >= '1' && d <= '9' && i + 3 < format.size() && format[i + 2] == '$' &&
               (format[i + 3] == 's' || format[i + 3] == '@')) {
      // Translations may reorder placeholders ("%2$s ... %1$s").
      const std::size_t n = static_cast<std::size_t>(d - '1');
      if (n < args.size()) out += args[n];
      i += 3;
    } else {
      // An unknown placeholder stays as written: "%d" gives "%" now and "d" on the next turn.
      out += c;
    }
  }
  return out;
}

std::string resolve(const TextRun& run, const Localizer* l) {
  if (!run.localized) return run.text;
  // Without a localizer the key itself serves as the format.
  std::string format = l ? l->lookup(run.text) : run.text;
  return substitute(format, run.args);
}

}  // namespace ov::ui
