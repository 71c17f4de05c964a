#pragma once
// View trees: the library's native screens described as plain data.
//
// A screen is a pure function from its state to a `View`; a platform renderer
// (GTK: platform/gtk) turns any tree into widgets. Trees carry what to draw
// (texts, colours, sizes in points, shapes) and the callbacks of their
// buttons, nothing else, so they can be compared and inspected without a
// display.
//
// Modifiers apply in the order they were added, each wrapping everything
// before it: `text.padding(8).background(...)` paints the background behind
// the padding as well; `text.background(...).padding(8)` does not.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ov::ui {

// sRGB colour, 8 bits per channel, with opacity.
struct Color {
  std::uint8_t r = 0, g = 0, b = 0;
  double opacity = 1.0;

  static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 1.0}; }
  static constexpr Color white() { return rgb(255, 255, 255); }
  static constexpr Color clear() { return {0, 0, 0, 0.0}; }
  // "#RRGGBB" (opacity not included).
  std::string hex() const;
  friend bool operator==(const Color&, const Color&) = default;
};

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

enum class Weight : std::uint8_t { light, regular, medium, semibold, bold };
enum class HAlign : std::uint8_t { leading, center, trailing };
// firstTextBaseline: the children of a horizontal stack line up on the
// baseline of their first line of text (elsewhere it reads as top).
enum class VAlign : std::uint8_t { top, center, bottom, firstTextBaseline };
enum class Axis : std::uint8_t { vertical, horizontal };
enum class Edge : std::uint8_t { top, bottom, leading, trailing };

struct Alignment {
  HAlign horizontal = HAlign::center;
  VAlign vertical = VAlign::center;
  friend bool operator==(const Alignment&, const Alignment&) = default;

  static constexpr Alignment center() { return {}; }
  static constexpr Alignment leading() { return {HAlign::leading, VAlign::center}; }
  static constexpr Alignment trailing() { return {HAlign::trailing, VAlign::center}; }
  static constexpr Alignment top() { return {HAlign::center, VAlign::top}; }
  static constexpr Alignment bottom() { return {HAlign::center, VAlign::bottom}; }
  static constexpr Alignment topLeading() { return {HAlign::leading, VAlign::top}; }
};

struct Insets {
  double top = 0, leading = 0, bottom = 0, trailing = 0;
  static constexpr Insets all(double v) { return {v, v, v, v}; }
  // Vertical (top and bottom) and horizontal (leading and trailing).
  static constexpr Insets symmetric(double vertical, double horizontal) {
    return {vertical, horizontal, vertical, horizontal};
  }
  static constexpr Insets only(Edge edge, double v) {
    Insets i;
    switch (edge) {
      case Edge::top: i.top = v; break;
      case Edge::bottom: i.bottom = v; break;
      case Edge::leading: i.leading = v; break;
      case Edge::trailing: i.trailing = v; break;
    }
    return i;
  }
  friend bool operator==(const Insets&, const Insets&) = default;
};

// ---- Leaf and container content --------------------------------------------

// One run of a text. A localised run is a key looked up in the host's string
// table at render time (shown as written when the table has none); "%s" in it
// stands for the next of `args`, which are data and never looked up. A run
// that is not localised is shown verbatim.
struct TextRun {
  std::string text;
  bool localized = false;
  std::vector<std::string> args;
  std::optional<Weight> weight;  // overrides the text's weight
  std::optional<Color> color;    // overrides the text's colour
  friend bool operator==(const TextRun&, const TextRun&) = default;
};

struct Font {
  double size = 17;
  Weight weight = Weight::regular;
  std::optional<std::string> family{};  // absent: the system font
  friend bool operator==(const Font&, const Font&) = default;
};

struct Text {
  std::vector<TextRun> runs;
  Font font;
  Color color;
  double kerning = 0;      // extra space between characters, points
  double lineSpacing = 0;  // extra space between lines, points
  HAlign multilineAlignment = HAlign::leading;
  bool selectable = false;
  friend bool operator==(const Text&, const Text&) = default;
};

// A named symbol glyph ("xmark", "lock", ...); the renderer maps names to icons.
struct Symbol {
  std::string name;
  double size = 17;
  Weight weight = Weight::regular;
  Color color;
  friend bool operator==(const Symbol&, const Symbol&) = default;
};

// Takes the free space along its stack's axis, at least `minLength`.
struct Spacer {
  double minLength = 8;
  friend bool operator==(const Spacer&, const Spacer&) = default;
};

// A hairline across its stack's axis.
struct Divider {
  Color color;
  double thickness = 1;
  friend bool operator==(const Divider&, const Divider&) = default;
};

// Draws nothing and takes no room.
struct ClearView {
  friend bool operator==(const ClearView&, const ClearView&) = default;
};

struct View;

enum class StackKind : std::uint8_t { vertical, horizontal, layered };

struct Stack {
  StackKind kind = StackKind::vertical;
  Alignment alignment;
  double spacing = 0;
  std::vector<View> children;
};

// A plain button has no look of its own: its label draws every state, so a
// disabled plain button is not dimmed by the platform (the other styles are).
enum class ButtonStyle : std::uint8_t { primary, outlined, text, plain };

struct Button {
  ButtonStyle style = ButtonStyle::plain;
  bool disabled = false;
  std::function<void()> action;
  std::vector<View> label;  // exactly one view
};

enum class ProgressKind : std::uint8_t { linear, circular };

struct Progress {
  ProgressKind kind = ProgressKind::linear;
  std::optional<double> value;  // fraction of 1.0; absent: indeterminate (animated)
  Color tint;
  // Circular: a multiple of the platform's size. Linear: a multiple of the
  // platform's thickness (the bar keeps the width it is offered).
  double scale = 1;
  std::optional<Color> track;  // the unfilled part; absent: the platform's
  friend bool operator==(const Progress&, const Progress&) = default;
};

struct ScrollArea {
  Axis axis = Axis::vertical;
  bool showsIndicators = true;
  std::vector<View> content;  // exactly one view
  // Pull-to-refresh. When set, pulling the content down past its top (and the
  // platform's refresh keys) calls it, unless a refresh is already shown as
  // running. While `refreshing`, the platform's refresh indicator is shown,
  // tinted `refreshTint`.
  std::function<void()> onRefresh;
  bool refreshing = false;
  Color refreshTint;
};

// ---- Modifiers --------------------------------------------------------------

enum class ShapeKind : std::uint8_t { rectangle, roundedRectangle, circle, capsule };

struct Shape {
  ShapeKind kind = ShapeKind::rectangle;
  double cornerRadius = 0;
  static constexpr Shape rectangle() { return {}; }
  static constexpr Shape rounded(double radius) { return {ShapeKind::roundedRectangle, radius}; }
  static constexpr Shape circle() { return {ShapeKind::circle, 0}; }
  static constexpr Shape capsule() { return {ShapeKind::capsule, 0}; }
  friend bool operator==(const Shape&, const Shape&) = default;
};

struct Padding {
  Insets insets;
  friend bool operator==(const Padding&, const Padding&) = default;
};

// Fixed sizes (width/height) or flexible bounds (min/max; kInfinity takes all
// offered room). The content sits in the frame by `alignment`. With
// designated initialisers keep the declaration order:
// {.width, .height, .minWidth, .maxWidth, .minHeight, .maxHeight, .alignment}.
struct Frame {
  std::optional<double> width{}, height{};
  std::optional<double> minWidth{}, maxWidth{}, minHeight{}, maxHeight{};
  Alignment alignment{};
  friend bool operator==(const Frame&, const Frame&) = default;
};

// Shape filled behind the content.
struct Background {
  Shape shape;
  Color fill;
  friend bool operator==(const Background&, const Background&) = default;
};

// Shape outline drawn over the content's bounds.
struct Stroke {
  Shape shape;
  Color color;
  double lineWidth = 1;
  friend bool operator==(const Stroke&, const Stroke&) = default;
};

// A line along one edge, drawn over the content (takes no room).
struct EdgeLine {
  Edge edge = Edge::bottom;
  Color color;
  double thickness = 1;
  friend bool operator==(const EdgeLine&, const EdgeLine&) = default;
};

// Clips the content (and what was drawn with it so far) to a shape.
struct Clip {
  Shape shape;
  friend bool operator==(const Clip&, const Clip&) = default;
};

using Modifier = std::variant<Padding, Frame, Background, Stroke, EdgeLine, Clip>;

// ---- The node ---------------------------------------------------------------

using Content = std::variant<ClearView, Text, Symbol, Spacer, Divider, Stack, Button, Progress, ScrollArea>;

struct View {
  Content content;
  std::vector<Modifier> modifiers;
  // Read by assistive technology instead of the content; a localisation key.
  std::optional<std::string> accessibilityLabel;
  // Sized first among siblings when higher (0 is the default).
  double layoutPriority = 0;

  View() = default;
  View(Content c) : content(std::move(c)) {}  // NOLINT: implicit by design

  template <class T>
  const T* as() const { return std::get_if<T>(&content); }
  template <class T>
  T* as() { return std::get_if<T>(&content); }

  View& padding(Insets insets) &;
  View& padding(double all) & { return padding(Insets::all(all)); }
  View& frame(Frame frame) &;
  View& background(Shape shape, Color fill) &;
  View& stroke(Shape shape, Color color, double lineWidth = 1) &;
  View& edgeLine(Edge edge, Color color, double thickness = 1) &;
  View& clip(Shape shape) &;
  View& accessibility(std::string label) &;
  View& priority(double p) &;

  View&& padding(Insets insets) && { return std::move(padding(insets)); }
  View&& padding(double all) && { return std::move(padding(all)); }
  View&& frame(Frame f) && { return std::move(frame(f)); }
  View&& background(Shape shape, Color fill) && { return std::move(background(shape, fill)); }
  View&& stroke(Shape shape, Color color, double lineWidth = 1) && {
    return std::move(stroke(shape, color, lineWidth));
  }
  View&& edgeLine(Edge edge, Color color, double thickness = 1) && {
    return std::move(edgeLine(edge, color, thickness));
  }
  View&& clip(Shape shape) && { return std::move(clip(shape)); }
  View&& accessibility(std::string label) && { return std::move(accessibility(std::move(label))); }
  View&& priority(double p) && { return std::move(priority(p)); }
};

// ---- Builders ---------------------------------------------------------------

// A localised run (`key` is looked up; `args` fill its "%s" placeholders).
TextRun key(std::string key, std::vector<std::string> args = {});
// A verbatim run (data).
TextRun verbatim(std::string text);

View text(TextRun run, Font font, Color color);
View text(std::vector<TextRun> runs, Font font, Color color);
// Same view with text-only attributes changed.
View kerning(View textView, double kerning);
View lineSpacing(View textView, double spacing);
View multiline(View textView, HAlign alignment);

View symbol(std::string name, double size, Weight weight, Color color);
View spacer(double minLength = 8);
View divider(Color color, double thickness = 1);
View clear();
View vstack(HAlign alignment, double spacing, std::vector<View> children);
View hstack(VAlign alignment, double spacing, std::vector<View> children);
View zstack(Alignment alignment, std::vector<View> children);
View button(ButtonStyle style, View label, std::function<void()> action, bool disabled = false);
View linearProgress(std::optional<double> value, Color tint);
// A bar on its own track colour, `thickness` times the platform's thickness.
View linearProgress(std::optional<double> value, Color tint, Color track, double thickness);
View circularProgress(std::optional<double> value, Color tint, double scale = 1);
View scroll(View content, Axis axis = Axis::vertical, bool showsIndicators = true);
// `scrollView` (a scroll()) made refreshable; see ScrollArea::onRefresh.
View refreshable(View scrollView, std::function<void()> onRefresh, bool refreshing, Color tint);

}  // namespace ov::ui
