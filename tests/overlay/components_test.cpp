/*
 * Small overlay components and the colour palette are checked by building each component's view
 * tree and inspecting it, with nothing drawn. A test casts a node to its expected kind, then reads
 * its text runs, modifiers and padding, or presses a button by its label. Shared throughout is the
 * distinction between fixed texts, which are marked as localized, and data, which is not.
 */
#include "overlay/components.hpp"

#include <gtest/gtest.h>

#include "overlay/palette.hpp"
#include "ovjourney/testing/view_query.hpp"

namespace ov {
namespace {

using namespace ui;

TEST(Palette, HasTheBrandValues) {
  const std::pair<Color, const char*> cases[] = {
      {palette::canvas, "#F6F6F4"},       {palette::surface, "#FFFFFF"},     {palette::ink, "#101820"},
      {palette::inkSecondary, "#383F4C"}, {palette::inkMuted, "#5A616D"},    {palette::hairline, "#E7E8EC"},
      {palette::brand, "#0063FF"},        {palette::brandDeep, "#0047BB"},   {palette::brandWash, "#E5EFFF"},
      {palette::positive, "#1E8F5A"},     {palette::positiveWash, "#E4F4EC"}, {palette::caution, "#9A5B00"},
      {palette::cautionWash, "#FCF1DD"},  {palette::partnerTile, "#111318"}, {palette::partnerAccent, "#F5A524"},
  };
  for (const auto& [c, hex] : cases) {
    EXPECT_EQ(c.hex(), hex);
    // Each palette colour is opaque; hex() is compared apart from the opacity.
    EXPECT_EQ(c.opacity, 1.0);
  }
}

TEST(OrvikSamelMark, ColourChangesOnlyTheFirstWord) {
  // Three different inputs show that the colour reaches run 0 while run 1 stays in the brand
  // colour.
  for (Color c : {palette::ink, Color::white(), palette::caution}) {
    const View v = OrvikSamelMark{c}.body();
    const auto* t = v.as<Text>();
    ASSERT_NE(t, nullptr);
    // The size is asserted first because the lines below index both runs.
    ASSERT_EQ(t->runs.size(), 2u);
    EXPECT_EQ(t->runs[0].text, "Orvik");
    EXPECT_EQ(t->runs[0].color, c);
    EXPECT_EQ(t->runs[0].weight, Weight::bold);
    EXPECT_EQ(t->runs[1].text, " Samel");
    EXPECT_EQ(t->runs[1].color, palette::brand);
    EXPECT_EQ(t->runs[1].weight, Weight::semibold);
    EXPECT_TRUE(t->runs[0].localized && t->runs[1].localized);
    EXPECT_EQ(t->font.size, 17);
    // The label joins both runs, so the mark is announced as one name.
    EXPECT_EQ(v.accessibilityLabel, "Orvik Samel");
  }
}

TEST(PrimaryButton, LabelIsDataAndTapCallsOnce) {
  int taps = 0;
  const View v = PrimaryButton{"Keep these ready", [&] { ++taps; }}.body();
  const auto* b = v.as<Button>();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->style, ButtonStyle::primary);
  const View* label = findText(v, "Keep these ready");
  ASSERT_NE(label, nullptr);
  // The caller's label is not a translation key, so the run must not be marked as localized.
  EXPECT_FALSE(label->as<Text>()->runs[0].localized);
  const auto frames = modifiersOf<Frame>(*label);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].maxWidth, kInfinity);
  EXPECT_EQ(frames[0].minHeight, 44);
  // Frame and background sit on the label, not on the button around it, so they are looked up
  // there.
  EXPECT_EQ(modifiersOf<Background>(*label).at(0).fill, palette::brand);
  ASSERT_TRUE(press(v, "Keep these ready"));
  EXPECT_EQ(taps, 1);
}

TEST(IconRow, TextIsDataBesideAFixedTile) {
  const View v = IconRow{"video", "Original PAN card"}.body();
  const View* t = findText(v, "Original PAN card");
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(t->as<Text>()->runs[0].localized);
  const View* tile = findSymbol(v, "video");
  ASSERT_NE(tile, nullptr);
  const auto f = modifiersOf<Frame>(*tile).at(0);
  EXPECT_EQ(f.width, 32);
  EXPECT_EQ(f.height, 32);
  EXPECT_EQ(paddingOn(v, Edge::top), 12);
  // Only the top is padded, so stacked rows are 12 apart and nothing is added below the last one.
  EXPECT_EQ(paddingOn(v, Edge::bottom), 0);
}

TEST(Card, TakesTheFullWidthWithLeadingContent) {
  const View v = Card{{text(verbatim("x"), {}, palette::ink)}}.body();
  const auto* s = v.as<Stack>();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->alignment.horizontal, HAlign::leading);
  // The frame needs its own leading alignment: the stack's alignment places children within the
  // stack, while the frame's places the stack within the full width.
  const auto f = modifiersOf<Frame>(v).at(0);
  EXPECT_EQ(f.maxWidth, kInfinity);
  EXPECT_EQ(f.alignment.horizontal, HAlign::leading);
  EXPECT_EQ(modifiersOf<Background>(v).at(0).shape, Shape::rounded(20));
  EXPECT_EQ(modifiersOf<Stroke>(v).at(0).color, palette::hairline);
}

}  // namespace
}  // namespace ov
