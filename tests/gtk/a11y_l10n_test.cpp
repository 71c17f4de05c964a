// Screens drawn in Hindi from the translation shipped in po/hi.po.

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
#include "view_renderer.hpp"

namespace ov::gtk {
namespace {

using namespace ov::ui;

class GtkA11yEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(gtk_init_check()) << "no display: run under xvfb-run"; }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new GtkA11yEnvironment);

void walk(GtkWidget* w, const std::function<void(GtkWidget*)>& f) {
  f(w);
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) walk(c, f);
}

std::vector<std::string> labels(GtkWidget* root) {
  std::vector<std::string> out;
  walk(root, [&](GtkWidget* w) {
    if (GTK_IS_LABEL(w)) out.emplace_back(gtk_label_get_text(GTK_LABEL(w)));
  });
  return out;
}

// Null when `w`'s accessible label is `expected`, else what GTK found.
std::string labelMismatch(GtkWidget* w, const std::string& expected) {
  char* error = gtk_test_accessible_check_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL, expected.c_str());
  std::string out = error ? error : "";
  g_free(error);
  return out;
}

struct Shown {
  GtkWidget* window;
  GtkWidget* content;
  explicit Shown(GtkWidget* w) : window(gtk_window_new()), content(w) {
    gtk_window_set_default_size(GTK_WINDOW(window), 390, 844);
    gtk_window_set_child(GTK_WINDOW(window), w);
    gtk_window_present(GTK_WINDOW(window));
    ov::testing::drainGlib();
  }
  ~Shown() { gtk_window_destroy(GTK_WINDOW(window)); }
};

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
