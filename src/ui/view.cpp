/*
 * Builds the view tree as plain values: the builders wrap a node in a View, and the member
 * functions add layout and drawing modifiers to it. Each modifier goes to the end of one list, so
 * the order of calls is kept, while the accessibility label and the layout priority are single
 * fields where the last call wins. Functions that tune a node, such as its kerning or refresh
 * behaviour, change it only if the view holds that kind and otherwise hand the view back as it
 * came.
 */
#include "ovjourney/ui/view.hpp"

#include <cstdio>

namespace ov::ui {

std::string Color::hex() const {
  // Room for "#", six digits and the closing NUL: 255, 128, 0 gives "#FF8000".
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", r, g, b);
  return buf;
}

View& View::padding(Insets insets) & {
  modifiers.emplace_back(Padding{insets});
  return *this;
}
View& View::frame(Frame f) & {
  modifiers.emplace_back(f);
  return *this;
}
View& View::background(Shape shape, Color fill) & {
  modifiers.emplace_back(Background{shape, fill});
  return *this;
}
View& View::stroke(Shape shape, Color color, double lineWidth) & {
  modifiers.emplace_back(Stroke{shape, color, lineWidth});
  return *this;
}
View& View::edgeLine(Edge edge, Color color, double thickness) & {
  modifiers.emplace_back(EdgeLine{edge, color, thickness});
  return *this;
}
View& View::clip(Shape shape) & {
  modifiers.emplace_back(Clip{shape});
  return *this;
}
View& View::accessibility(std::string label) & {
  accessibilityLabel = std::move(label);
  return *this;
}
View& View::priority(double p) & {
  layoutPriority = p;
  return *this;
}

// Marks the run for translation: its text is a lookup key and args fill the placeholders of the
// format found.
TextRun key(std::string k, std::vector<std::string> args) {
  TextRun r;
  r.text = std::move(k);
  r.localized = true;
  r.args = std::move(args);
  return r;
}

TextRun verbatim(std::string text) {
  TextRun r;
  r.text = std::move(text);
  return r;
}

View text(TextRun run, Font font, Color color) {
  return text(std::vector<TextRun>{std::move(run)}, std::move(font), color);
}

View text(std::vector<TextRun> runs, Font font, Color color) {
  Text t;
  t.runs = std::move(runs);
  t.font = std::move(font);
  t.color = color;
  return View(std::move(t));
}

View kerning(View v, double k) {
  if (auto* t = v.as<Text>()) t->kerning = k;
  return v;
}
View lineSpacing(View v, double s) {
  if (auto* t = v.as<Text>()) t->lineSpacing = s;
  return v;
}
View multiline(View v, HAlign a) {
  if (auto* t = v.as<Text>()) t->multilineAlignment = a;
  return v;
}

View symbol(std::string name, double size, Weight weight, Color color) {
  return View(Symbol{std::move(name), size, weight, color});
}
View spacer(double minLength) { return View(Spacer{minLength}); }
View divider(Color color, double thickness) { return View(Divider{color, thickness}); }
View clear() { return View(ClearView{}); }

View vstack(HAlign alignment, double spacing, std::vector<View> children) {
  // The caller sets the alignment across the stack; the vertical half is filled with center.
  return View(Stack{StackKind::vertical, {alignment, VAlign::center}, spacing, std::move(children)});
}
View hstack(VAlign alignment, double spacing, std::vector<View> children) {
  return View(Stack{StackKind::horizontal, {HAlign::center, alignment}, spacing, std::move(children)});
}
View zstack(Alignment alignment, std::vector<View> children) {
  return View(Stack{StackKind::layered, alignment, 0, std::move(children)});
}

View button(ButtonStyle style, View label, std::function<void()> action, bool disabled) {
  Button b;
  b.style = style;
  b.disabled = disabled;
  b.action = std::move(action);
  // The label member is a list; this builder puts exactly one view in it.
  b.label.push_back(std::move(label));
  return View(std::move(b));
}

View linearProgress(std::optional<double> value, Color tint) {
  // The fourth value depends on the form: the two linear builders pass 1 or a thickness, the
  // circular one a scale.
  return View(Progress{ProgressKind::linear, value, tint, 1, std::nullopt});
}
View linearProgress(std::optional<double> value, Color tint, Color track, double thickness) {
  return View(Progress{ProgressKind::linear, value, tint, thickness, track});
}
View circularProgress(std::optional<double> value, Color tint, double scale) {
  return View(Progress{ProgressKind::circular, value, tint, scale, std::nullopt});
}

View scroll(View content, Axis axis, bool showsIndicators) {
  ScrollArea s;
  s.axis = axis;
  s.showsIndicators = showsIndicators;
  s.content.push_back(std::move(content));
  return View(std::move(s));
}

View refreshable(View scrollView, std::function<void()> onRefresh, bool refreshing, Color tint) {
  // For a view that is not a scroll area, onRefresh is dropped without a call.
  if (auto* s = scrollView.as<ScrollArea>()) {
    s->onRefresh = std::move(onRefresh);
    s->refreshing = refreshing;
    s->refreshTint = tint;
  }
  return scrollView;
}

}  // namespace ov::ui
