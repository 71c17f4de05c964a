/*
 * Finds views in a tree by text, button label or symbol name, and can press what it finds.
 * children defines the tree's shape, and the searches go through it in pre-order: a view before
 * its children, siblings in order. The results point into the caller's tree, so they must not
 * outlive it.
 */
#include "ovjourney/testing/view_query.hpp"

#include "ovjourney/ui/localizer.hpp"

namespace ov::ui {

// Searches see only into the types handled here, so a new container type must be added. A view
// without children gives an empty list.
std::vector<const View*> children(const View& view) {
  std::vector<const View*> out;
  auto add = [&](const std::vector<View>& vs) {
    for (const auto& v : vs) out.push_back(&v);
  };
  if (const auto* s = view.as<Stack>()) add(s->children);
  if (const auto* b = view.as<Button>()) add(b->label);
  if (const auto* sc = view.as<ScrollArea>()) add(sc->content);
  return out;
}

namespace {
void walk(const View& v, const std::function<bool(const View&)>& pred, std::vector<const View*>& out) {
  if (pred(v)) out.push_back(&v);
  for (const auto* c : children(v)) walk(*c, pred, out);
}
}  // namespace

std::vector<const View*> findAll(const View& root, const std::function<bool(const View&)>& pred) {
  std::vector<const View*> out;
  walk(root, pred, out);
  return out;
}

const View* findFirst(const View& root, const std::function<bool(const View&)>& pred) {
  if (pred(root)) return &root;
  for (const auto* c : children(root))
    if (const auto* hit = findFirst(*c, pred)) return hit;
  return nullptr;
}

// Runs are joined with nothing between them, so a search matches text that is split over several
// runs.
std::string plainText(const Text& text) {
  std::string out;
  for (const auto& run : text.runs) out += resolve(run, nullptr);
  return out;
}

std::vector<std::string> allTexts(const View& root) {
  std::vector<std::string> out;
  for (const auto* v : findAll(root, [](const View& x) { return x.as<Text>() != nullptr; }))
    out.push_back(plainText(*v->as<Text>()));
  return out;
}

// The whole text must be equal; a part of it does not match.
const View* findText(const View& root, std::string_view text) {
  return findFirst(root, [&](const View& v) {
    const auto* t = v.as<Text>();
    return t && plainText(*t) == text;
  });
}

// Either the accessibility label or a Text inside the button may match, so a button that shows no
// text can still be found.
const View* findButton(const View& root, std::string_view label) {
  return findFirst(root, [&](const View& v) {
    if (!v.as<Button>()) return false;
    if (v.accessibilityLabel && *v.accessibilityLabel == label) return true;
    return findText(v, label) != nullptr;
  });
}

const View* findSymbol(const View& root, std::string_view name) {
  return findFirst(root, [&](const View& v) {
    const auto* s = v.as<Symbol>();
    return s && s->name == name;
  });
}

// Only the first matching button is considered: if it has no action the result is false, even when
// a later button has the same label.
bool press(const View& root, std::string_view label) {
  const auto* v = findButton(root, label);
  if (!v || !v->as<Button>()->action) return false;
  v->as<Button>()->action();
  return true;
}

// Paddings add up: two modifiers with top insets of 8 and 4 give 12.
double paddingOn(const View& view, Edge edge) {
  double sum = 0;
  for (const auto& p : modifiersOf<Padding>(view)) {
    switch (edge) {
      case Edge::top: sum += p.insets.top; break;
      case Edge::bottom: sum += p.insets.bottom; break;
      case Edge::leading: sum += p.insets.leading; break;
      case Edge::trailing: sum += p.insets.trailing; break;
    }
  }
  return sum;
}

}  // namespace ov::ui
