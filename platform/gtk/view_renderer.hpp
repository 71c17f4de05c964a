#pragma once
// Turns view trees into GTK4 widgets.
//
// Colours, radii and backgrounds are CSS in one display-wide provider whose
// selectors only match the library's own "ovj-" classes, so the host
// application's look is never touched. Strokes and edge lines are drawn by
// the renderer's own containers, over their content. Fonts, weights, kerning and line
// spacing are Pango attributes. Fixed texts are looked up through the
// installed ov::ui::Localizer, or gettext in the host's text domain when the
// host installed none. Everything here runs on the GTK thread.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "ovjourney/ui/localizer.hpp"
#include "ovjourney/ui/view.hpp"

namespace ov::gtk {

struct RenderOptions {
  // Null: ov::ui::localizer(), else gettext.
  std::shared_ptr<const ui::Localizer> localizer;
};

// A fixed text of the platform's own (an accessible name, a window title),
// looked up like the screens' texts: the installed localizer, else gettext.
std::string platformText(const char* key);

// A new widget tree for `view` (a floating reference, as GTK constructors
// give). Button actions are copied into the widgets and run on "clicked".
GtkWidget* renderView(const ui::View& view, const RenderOptions& options = {});

// A widget that shows one view tree at a time and can be told to rebuild it.
// Owns a reference to its widget; place widget() anywhere in the host's tree.
class ViewHost {
 public:
  explicit ViewHost(RenderOptions options = {});
  ~ViewHost();
  ViewHost(const ViewHost&) = delete;
  ViewHost& operator=(const ViewHost&) = delete;

  GtkWidget* widget() const;

  // Shows `view` now. When only progress values and actions differ from the
  // tree on screen, the widgets are updated in place (scroll positions and
  // animations survive).
  void setView(ui::View view);

  // The content comes from `build`; it is built now and again after each
  // invalidate().
  void setBuilder(std::function<ui::View()> build);

  // Rebuilds from the builder once, on the next idle turn of the main loop,
  // however often it is called before then. Safe to call from a will-change
  // notification: the model is read when the rebuild runs.
  void invalidate();

  // Runs a pending rebuild now (tests, previews).
  void flush();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace ov::gtk
