/*
 * Display text is produced in two steps: a key is looked up in the host's table, then arguments
 * are put into the string found. That order lets a translation move its placeholders and keeps
 * arguments out of the lookup.
 */
#include "ovjourney/ui/localizer.hpp"

#include <gtest/gtest.h>

#include <map>

namespace ov::ui {
namespace {

TEST(Substitute, FillsPlaceholdersWithDataVerbatim) {
  struct Case {
    const char* format;
    std::vector<std::string> args;
    const char* expected;
  };
  // Numbered placeholders pick by position, so "%2$s then %1$s" with a and b gives "b then a". A
  // placeholder with no argument left becomes empty, and an unknown one such as "%d" stays as
  // written.
  const Case cases[] = {
      {"in %s again", {"Acme"}, "in Acme again"},
      {"in %@ again", {"Acme"}, "in Acme again"},
      {"in %s again", {""}, "in  again"},
      // Data is never read as a format: its own placeholders stay as they are.
      {"in %s again", {"%s %@ %% %n %1$s"}, "in %s %@ %% %n %1$s again"},
      {"%2$s then %1$s", {"a", "b"}, "b then a"},
      {"100%% of %s", {"x"}, "100% of x"},
      {"missing %s and %s", {"one"}, "missing one and "},
      {"stray % and %d and trailing %", {}, "stray % and %d and trailing %"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(substitute(c.format, c.args), c.expected);
  }
}

class MapLocalizer : public Localizer {
 public:
  // std::less<> allows a find by string_view without building a string first.
  std::map<std::string, std::string, std::less<>> table;
  std::string lookup(std::string_view k) const override {
    auto it = table.find(k);
    return it == table.end() ? std::string(k) : it->second;
  }
};

TEST(Resolve, LooksUpKeysOnlyAndFillsArgsAfterLookup) {
  MapLocalizer l;
  l.table["Close"] = "Schließen";
  l.table["Hello %s"] = "Hallo %s!";
  EXPECT_EQ(resolve(key("Close"), &l), "Schließen");
  EXPECT_EQ(resolve(verbatim("Close"), &l), "Close");
  // "Close" has a translation in the table, yet as an argument it is inserted unchanged.
  EXPECT_EQ(resolve(key("Hello %s", {"Close"}), &l), "Hallo Close!");
  EXPECT_EQ(resolve(key("Untranslated"), &l), "Untranslated");
  EXPECT_EQ(resolve(key("Close"), nullptr), "Close");
}

}  // namespace
}  // namespace ov::ui
