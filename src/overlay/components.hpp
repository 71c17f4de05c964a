#pragma once
// The small building blocks the journey screens and the loan screen share.
// Each is a value whose body() describes what to draw.

#include <functional>
#include <string>

#include "ovjourney/ui/view.hpp"

namespace ov {

// A large symbol glyph on a filled 88x88 circle.
struct Disc {
  ui::Color bg;
  std::string icon;
  ui::Color fg;
  ui::View body() const;
};

// One checklist line: a 32x32 symbol tile, then `text` (data, shown verbatim).
struct IconRow {
  std::string icon;
  std::string text;
  ui::View body() const;
};

// A white rounded panel taking the full offered width, content leading-aligned.
struct Card {
  std::vector<ui::View> content;
  ui::View body() const;
};

// A fixed 56x56 rounded tile behind centred content.
struct Badge {
  ui::Color color;
  ui::View content;
  ui::View body() const;
};

// The lender's two-word name; `color` changes the first word only.
struct OrvikSamelMark {
  ui::Color color;
  ui::View body() const;
};

// The full-width primary action. `label` is data: shown as written, never
// looked up.
struct PrimaryButton {
  std::string label;
  std::function<void()> action;
  ui::View body() const;
};

}  // namespace ov
