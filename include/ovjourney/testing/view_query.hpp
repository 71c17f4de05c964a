#pragma once
// Reading view trees: what tests, previews and tools ask of a screen ("which
// texts does it show", "press the button labelled X") without a display.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ovjourney/ui/view.hpp"

namespace ov::ui {

// Children in drawing order (stack children, button label, scroll content).
std::vector<const View*> children(const View& view);

// Depth-first, pre-order: every view of the tree for which `pred` holds.
std::vector<const View*> findAll(const View& root, const std::function<bool(const View&)>& pred);
const View* findFirst(const View& root, const std::function<bool(const View&)>& pred);

// A text's runs joined, each with its args filled in, and no lookup (keys as written).
std::string plainText(const Text& text);

// Every text of the tree in drawing order, as plainText.
std::vector<std::string> allTexts(const View& root);

// The first text view whose plainText equals `text`.
const View* findText(const View& root, std::string_view text);

// The first button whose accessibility label, or the plainText of a text in
// its label, equals `label`.
const View* findButton(const View& root, std::string_view label);

const View* findSymbol(const View& root, std::string_view name);

// Calls the action of findButton(root, label); false when there is none.
bool press(const View& root, std::string_view label);

// The modifiers of `view` of type M, in order.
template <class M>
std::vector<M> modifiersOf(const View& view) {
  std::vector<M> out;
  for (const auto& m : view.modifiers)
    if (const auto* x = std::get_if<M>(&m)) out.push_back(*x);
  return out;
}

// Sum of the padding on `edge` over all of the view's modifiers.
double paddingOn(const View& view, Edge edge);

}  // namespace ov::ui
