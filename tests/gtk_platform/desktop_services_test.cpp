// The desktop's URL opener: another app's link goes to it; a local file
// (or another location of the desktop's file layer) never does.

#include <gtest/gtest.h>
#include <gio/gio.h>

#include <string>

#include "desktop_services.hpp"

namespace {

using ov::gtk::DesktopUrlOpener;

TEST(DesktopUrlOpener, LocalResourcesAreRefusedWithoutLaunchingAnything) {
  struct Case {
    const char* url;
    bool local;
  };
  const Case cases[] = {
      {"file:///etc/passwd", true},  {"FILE:///tmp/run.sh", true}, {"file://host/share/x", true},
      {"tel:+911234", false},        {"mailto:a@b.example", false}, {"upi://pay?pa=x", false},
      {"https://lender.example/", false}, {"no scheme", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(DesktopUrlOpener::namesLocalResource(c.url), c.local);
  }
  // Every scheme the desktop's file layer serves counts as local (besides the web's own).
  for (const gchar* const* s = g_vfs_get_supported_uri_schemes(g_vfs_get_default()); s && *s; ++s) {
    const std::string scheme = *s;
    if (scheme == "http" || scheme == "https") continue;
    EXPECT_TRUE(DesktopUrlOpener::namesLocalResource(scheme + ":///x")) << scheme;
  }

  DesktopUrlOpener opener;
  int answers = 0;
  bool opened = true;
  opener.open("file:///bin/true", [&](bool ok) {
    ++answers;
    opened = ok;
  });
  EXPECT_EQ(answers, 0) << "answered later, on the main loop";
  while (answers == 0) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(answers, 1);
  EXPECT_FALSE(opened);
}

}  // namespace
