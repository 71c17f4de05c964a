/*
 * Names the colours that the screens and components draw with, as compile-time constants, so a
 * tint is changed in one place. Being inline, they can be included from several source files
 * without clashing definitions.
 */
#pragma once
// The one palette of the library's native screens (sRGB, opaque).

#include "ovjourney/ui/view.hpp"

namespace ov::palette {

inline constexpr ui::Color canvas = ui::Color::rgb(246, 246, 244);
inline constexpr ui::Color surface = ui::Color::rgb(255, 255, 255);
inline constexpr ui::Color ink = ui::Color::rgb(16, 24, 32);
inline constexpr ui::Color inkSecondary = ui::Color::rgb(56, 63, 76);
inline constexpr ui::Color inkMuted = ui::Color::rgb(90, 97, 109);
inline constexpr ui::Color hairline = ui::Color::rgb(231, 232, 236);
inline constexpr ui::Color brand = ui::Color::rgb(0, 99, 255);
inline constexpr ui::Color brandDeep = ui::Color::rgb(0, 71, 187);
inline constexpr ui::Color brandWash = ui::Color::rgb(229, 239, 255);
inline constexpr ui::Color positive = ui::Color::rgb(30, 143, 90);
// A wash is the pale fill behind its stronger namesake, as in the "Secured" badge; change the two
// together to keep the text readable.
inline constexpr ui::Color positiveWash = ui::Color::rgb(228, 244, 236);
inline constexpr ui::Color caution = ui::Color::rgb(154, 91, 0);
inline constexpr ui::Color cautionWash = ui::Color::rgb(252, 241, 221);
inline constexpr ui::Color partnerTile = ui::Color::rgb(17, 19, 24);
inline constexpr ui::Color partnerAccent = ui::Color::rgb(245, 165, 36);

}  // namespace ov::palette
