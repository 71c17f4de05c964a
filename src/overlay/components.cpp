/*
 * Builds small view trees from plain values, taking colours from the shared palette or from the
 * caller. Modifiers are chained from the inside out: a frame or padding set before a background is
 * covered by it, one set after it lies outside.
 */
#include "overlay/components.hpp"

#include "overlay/palette.hpp"

namespace ov {

using namespace ui;

View Disc::body() const {
  return symbol(icon, 36, Weight::medium, fg)
      .frame({.width = 88, .height = 88})
      .background(Shape::circle(), bg);
}

View IconRow::body() const {
  return hstack(VAlign::center, 10,
                {
                    symbol(icon, 14, Weight::regular, palette::brand)
                        .frame({.width = 32, .height = 32})
                        .background(Shape::rounded(9), palette::brandWash),
                    ui::text(verbatim(text), {13.5, Weight::regular}, palette::inkSecondary),
                    spacer(0),
                })
      .padding(Insets::only(Edge::top, 12));
}

View Card::body() const {
  return vstack(HAlign::leading, 0, content)
      .frame({.maxWidth = kInfinity, .alignment = Alignment::leading()})
      .padding(18)
      .background(Shape::rounded(20), palette::surface)
      .stroke(Shape::rounded(20), palette::hairline, 1);
}

View Badge::body() const {
  // body() is const and the modifiers change the view they are called on, so they are applied to a
  // copy.
  View v = content;
  v.frame({.width = 56, .height = 56}).background(Shape::rounded(16), color);
  return v;
}

View OrvikSamelMark::body() const {
  TextRun first = key("Orvik");
  first.weight = Weight::bold;
  first.color = color;
  TextRun second = key(" Samel");
  second.weight = Weight::semibold;
  second.color = palette::brand;
  // The label gives the two styled runs one plain name for accessibility.
  return kerning(text({first, second}, {17, Weight::regular}, color), -0.3).accessibility("Orvik Samel");
}

View PrimaryButton::body() const {
  // The frame is part of the button's content, so the full width and at least 44 in height belong
  // to the button, not just the words.
  return button(ButtonStyle::primary,
                multiline(text(verbatim(label), {14, Weight::medium}, Color::white()), HAlign::center)
                    .frame({.maxWidth = kInfinity, .minHeight = 44})
                    .background(Shape::rounded(12), palette::brand),
                action);
}

}  // namespace ov
