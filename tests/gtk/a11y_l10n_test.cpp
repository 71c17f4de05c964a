// What the drawn screens offer assistive technologies, read back through
// GTK's accessibility API, and a screen drawn in Hindi from the translation
// shipped in po/hi.po.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <clocale>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <libintl.h>

#include "ovjourney/gtk/gettext_localizer.hpp"
#include "overlay/screens.hpp"
#include "support/glib_wait.hpp"
#include "support/gtk_widgets.hpp"
#include "view_renderer.hpp"

namespace ov::gtk {
namespace {

using namespace ov::ui;

// The display is opened by the environment in view_renderer_test.cpp (same program).

using ov::testing::labels;
using ov::testing::walk;

// Null when `w`'s accessible label is `expected`, else what GTK found.
std::string labelMismatch(GtkWidget* w, const std::string& expected) {
  char* error = gtk_test_accessible_check_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL, expected.c_str());
  std::string out = error ? error : "";
  g_free(error);
  return out;
}

using ov::testing::Shown;

struct ScreenCase {
  const char* name;
  View view;
  std::vector<std::string> buttonNames;  // in widget order
  std::vector<std::string> progressNames;
};

std::vector<ScreenCase> screens() {
  auto none = [] {};
  return {
      {"launch", LaunchView{"Acme", 0.4}.body(), {}, {"Signing in"}},
      {"reconnecting", ReconnectingView{}.body(), {}, {"Loading"}},
      {"load failed", LoadFailedView{"Timed out.", none, none}.body(), {"Close", "Try again"}, {}},
      {"header", SdkHeader{none, true}.body(), {"Close"}, {}},
      {"exit sheet", ExitSheet{"Acme", true, none, none}.body(), {"Leave for now", "Keep going"}, {}},
      {"camera sheet", CameraDeniedSheet{none, none}.body(), {"Open Settings", "Not now"}, {}},
  };
}

// Icons say nothing the words beside them do not: screen readers skip them.
// Every button and progress indicator has a name, the glyph-only close
// button included.
TEST(Accessibility, IconsAreHiddenAndControlsNamed) {
  for (const auto& c : screens()) {
    SCOPED_TRACE(c.name);
    Shown s(renderView(c.view));
    std::vector<GtkWidget*> icons, buttons, progress;
    walk(s.content, [&](GtkWidget* w) {
      if (GTK_IS_IMAGE(w) || GTK_IS_DRAWING_AREA(w)) icons.push_back(w);
      if (GTK_IS_BUTTON(w)) buttons.push_back(w);
      if (GTK_IS_PROGRESS_BAR(w) || GTK_IS_SPINNER(w)) progress.push_back(w);
    });
    for (GtkWidget* icon : icons) {
      EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(icon)), GTK_ACCESSIBLE_ROLE_PRESENTATION);
    }
    ASSERT_EQ(buttons.size(), c.buttonNames.size());
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      EXPECT_EQ(labelMismatch(buttons[i], c.buttonNames[i]), "") << "button " << i;
    }
    ASSERT_EQ(progress.size(), c.progressNames.size());
    for (std::size_t i = 0; i < progress.size(); ++i) {
      EXPECT_EQ(labelMismatch(progress[i], c.progressNames[i]), "") << "indicator " << i;
    }
  }
  // The screens with icons do have some, so the check above saw them.
  Shown failed(renderView(LoadFailedView{"Timed out.", [] {}, [] {}}.body()));
  int icons = 0;
  walk(failed.content, [&](GtkWidget* w) { icons += GTK_IS_IMAGE(w) || GTK_IS_DRAWING_AREA(w); });
  EXPECT_GT(icons, 0);
}

// A symbol the screen names itself is an image with that name.
TEST(Accessibility, ANamedSymbolStaysAnImage) {
  Shown s(renderView(symbol("lock", 17, Weight::regular, Color::white()).accessibility("Secured")));
  GtkWidget* icon = nullptr;
  walk(s.content, [&](GtkWidget* w) {
    if (!icon && (GTK_IS_IMAGE(w) || GTK_IS_DRAWING_AREA(w))) icon = w;
  });
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(icon)), GTK_ACCESSIBLE_ROLE_IMG);
  EXPECT_EQ(labelMismatch(icon, "Secured"), "");
}

// The Hindi catalogue, compiled from po/hi.po at build time, looked up through
// gettext as a host that binds the library's text domain does.
class Hindi : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::setlocale(LC_ALL, nullptr);
    oldLocale_ = old ? old : "C";
    const char* language = std::getenv("LANGUAGE");
    oldLanguage_ = language ? std::optional<std::string>(language) : std::nullopt;
    // C.UTF-8 is always there; LANGUAGE picks the catalogue.
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    setenv("LANGUAGE", "hi", 1);
    ASSERT_NE(bindtextdomain("ovjourney", OVJ_TEST_LOCALEDIR), nullptr);
    bind_textdomain_codeset("ovjourney", "UTF-8");
  }
  void TearDown() override {
    if (oldLanguage_) setenv("LANGUAGE", oldLanguage_->c_str(), 1);
    else unsetenv("LANGUAGE");
    std::setlocale(LC_ALL, oldLocale_.c_str());
  }
  RenderOptions options{std::make_shared<GettextLocalizer>("ovjourney")};

 private:
  std::string oldLocale_;
  std::optional<std::string> oldLanguage_;
};

TEST_F(Hindi, ScreensReadInHindiAndDataStaysAsGiven) {
  {
    Shown s(renderView(LoadFailedView{"Timed out.", [] {}, [] {}}.body(), options));
    // The heading and the back button are looked up; the message is data and
    // the primary button's label is shown as given.
    EXPECT_EQ(labels(s.content), (std::vector<std::string>{"हम आपका आवेदन नहीं खोल सके", "Timed out.",
                                                           "बंद करें", "Try again"}));
  }
  {
    Shown s(renderView(ExitSheet{"Acme", true, [] {}, [] {}}.body(), options));
    const auto shown = labels(s.content);
    EXPECT_EQ(shown.front(), "आवेदन छोड़ना चाहते हैं?");
    // The partner's name fills the translation's placeholder.
    EXPECT_NE(std::find(shown.begin(), shown.end(),
                        "आपकी प्रगति सहेज ली गई है। जहाँ रुके थे वहीं से आगे बढ़ने के लिए Acme में ऑफ़र फिर से खोलें।"),
              shown.end());
  }
  {
    Shown s(renderView(SdkHeader{[] {}, true}.body(), options));
    GtkWidget* close = nullptr;
    walk(s.content, [&](GtkWidget* w) {
      if (!close && GTK_IS_BUTTON(w)) close = w;
    });
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(labelMismatch(close, "बंद करें"), "") << "accessible names are translated too";
  }
}

}  // namespace
}  // namespace ov::gtk
