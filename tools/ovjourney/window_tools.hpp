#pragma once
// What the window subcommands (journey, loan --show) share: running under a
// virtual display when there is none, and drawing a window into a PNG.

#include <gtk/gtk.h>

#include <string>

namespace ovcli {

bool haveDisplay();

// Runs this program again with the same arguments under xvfb-run, marking
// the environment with `mark` so the child does not try again. Returns only
// when xvfb-run could not be started.
void reexecHeadless(int argc, char** argv, const char* mark);

// Draws `window` as it is on screen into a PNG.
bool savePng(GtkWindow* window, const std::string& path);

}  // namespace ovcli
