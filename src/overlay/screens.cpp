/*
 * Composes the native screens from the shared components and palette. Each body() builds a fresh
 * view tree from the fields it holds at that moment and hands the callbacks to the buttons, so
 * nothing here keeps state or reacts by itself. JourneyOverlay picks one of the three full screens
 * by the model's phase, while the header and the two sheets stand on their own. Fixed wording goes
 * through key() and outside data through verbatim() or a key's arguments.
 */
#include "overlay/screens.hpp"

#include "overlay/components.hpp"
#include "overlay/palette.hpp"
#include "text/text.hpp"

namespace ov {

using namespace ui;

namespace {

// The platform's default button text.
constexpr Font kButtonFont{17, Weight::regular};

// `k` is wrapped in key(), so pass fixed wording only; text that comes from data needs verbatim()
// instead.
View heading(std::string k, double size = 22) {
  return text(key(std::move(k)), {size, Weight::semibold}, palette::ink);
}

// Takes a ready TextRun rather than a string, so the caller decides between key() for fixed
// wording and verbatim() for data, as LoadFailedView does with its message.
View bodyText(TextRun run, HAlign align) {
  return multiline(lineSpacing(text(std::move(run), {13, Weight::regular}, palette::inkSecondary), 3), align);
}

// Shared by the two sheets: pinned to the top, white to the edges.
View sheetFrame(std::vector<View> items) {
  // The order matters: the padding insets the items, the frame then grows to the full height with
  // them at the top, and the background comes last so that it fills the grown frame and not just
  // the area behind the items.
  return vstack(HAlign::leading, 0, std::move(items))
      .padding({24, 16, 16, 16})
      .frame({.maxHeight = kInfinity, .alignment = Alignment::top()})
      .background(Shape::rectangle(), palette::surface);
}

}  // namespace

std::string partnerInitial(const std::string& partnerName) {
  if (partnerName.empty()) return "P";
  // Takes a whole grapheme, not the first byte, so a name that starts with a multi-byte character
  // is not cut in the middle.
  return toUpper(firstGrapheme(partnerName));
}

View LaunchView::body() const {
  View headerRow = hstack(VAlign::center, 14,
                          {
                              Badge{palette::partnerTile,
                                    text(verbatim(partnerInitial(partnerName)), {22, Weight::bold},
                                         palette::partnerAccent)}
                                  .body(),
                              symbol("ellipsis", 17, Weight::regular, palette::brand),
                              Badge{palette::brand, text(key("OV"), {18, Weight::bold}, Color::white())}.body(),
                          });
  // The card is built apart from the page and gets its top gap only where it is placed below,
  // since Card itself sets no outer spacing.
  View card = Card{{
                       text(key("Keep these ready"), {15, Weight::semibold}, palette::ink),
                       IconRow{"iphone", "Phone linked to your PAN, for OTPs"}.body(),
                       IconRow{"building.columns", "Bank account for interest auto-debit"}.body(),
                       IconRow{"video", "Original PAN card for a short video KYC"}.body(),
                   }}
                  .body();
  View content =
      vstack(HAlign::center, 0,
             {
                 std::move(headerRow),
                 multiline(kerning(heading("Opening your loan application"), -0.4), HAlign::center)
                     .padding(Insets::only(Edge::top, 24)),
                 bodyText(key("We're signing you in with your %s account. You don't need a new login.", {partnerName}),
                      HAlign::center)
                     .padding(Insets::only(Edge::top, 6)),
                 std::move(card).padding(Insets::only(Edge::top, 24)),
             })
          .padding(16)
          .padding(Insets::only(Edge::top, 40));
  // No value until the page reports some: the bar animates instead of
  // sitting at an empty 0 %.
  std::optional<double> value;
  // A progress of 0.25 is passed on as it is; 0, a negative number and NaN all fail this test and
  // leave the bar indeterminate.
  if (progress > 0) value = progress;
  // The bar sits beside the scroll area, not inside it, so it stays in view when the content is
  // taller than the screen.
  return vstack(HAlign::center, 0,
                {
                    scroll(std::move(content)),
                    linearProgress(value, palette::brand)
                        .padding({12, 16, 24, 16})
                        .accessibility("Signing in"),
                })
      .background(Shape::rectangle(), palette::canvas);
}

View ReconnectingView::body() const {
  return vstack(HAlign::center, 0,
                {
                    circularProgress(std::nullopt, palette::brand, 1.3),
                    kerning(heading("Reconnecting\u2026"), -0.4).padding(Insets::only(Edge::top, 16)),
                    bodyText(key("Taking you back to where you left off."), HAlign::center)
                        .padding(Insets::only(Edge::top, 6)),
                })
      .padding(24)
      .frame({.maxWidth = kInfinity, .maxHeight = kInfinity})
      .background(Shape::rectangle(), palette::canvas);
}

View LoadFailedView::body() const {
  View content =
      vstack(HAlign::center, 0,
             {
                 Disc{palette::cautionWash, "wifi.slash", palette::caution}.body(),
                 multiline(kerning(heading("We couldn't open your application"), -0.4), HAlign::center)
                     .padding(Insets::only(Edge::top, 20)),
                 bodyText(verbatim(message), HAlign::center).padding(Insets::only(Edge::top, 6)),
                 button(ButtonStyle::text, text(key("Close"), kButtonFont, palette::brand), onBack)
                     .padding(Insets::only(Edge::top, 12)),
             })
          .padding({72, 16, 18, 16});
  // Keeping the retry button out of the scroll area leaves it reachable however long the message
  // is; the line on its top edge separates it from the text passing above.
  return vstack(HAlign::center, 0,
                {
                    scroll(std::move(content)),
                    PrimaryButton{"Try again", onRetry}
                        .body()
                        .padding({12, 16, 12, 16})
                        .edgeLine(Edge::top, palette::hairline, 1),
                })
      .background(Shape::rectangle(), palette::canvas);
}

View JourneyOverlay::body() const {
  // Without a model there is no phase to read, so nothing is drawn; this test has to come before
  // the switch, which dereferences the pointer.
  if (!model) return clear();
  switch (model->phase()) {
    case JourneyPhase::connecting: return LaunchView{partnerName, model->progress()}.body();
    case JourneyPhase::reconnecting: return ReconnectingView{}.body();
    case JourneyPhase::failed: return LoadFailedView{model->failMessage(), onRetry, onBack}.body();
    // In these phases the overlay draws nothing, which leaves the web journey underneath visible.
    case JourneyPhase::journey:
    case JourneyPhase::completed: return clear();
  }
  // Reached only when the phase holds a value outside the enumerators listed above; it then draws
  // nothing as well.
  return clear();
}

View SdkHeader::body() const {
  std::vector<View> items;
  // The button shows only a symbol, so the accessibility label supplies the word "Close". Its
  // 44x44 frame is inside the button, which makes the target larger than the 15-point glyph.
  items.push_back(button(ButtonStyle::plain,
                         symbol("xmark", 15, Weight::semibold, palette::ink)
                             .frame({.width = 44, .height = 44})
                             .stroke(Shape::rounded(12), palette::hairline, 1),
                         onClose)
                      .accessibility("Close"));
  items.push_back(OrvikSamelMark{palette::ink}.body());
  // Takes up the free width, pushing the badge to the far end. It is added even when there is no
  // badge, so the close button and the mark keep their places at the start.
  items.push_back(spacer());
  if (secured) {
    items.push_back(hstack(VAlign::center, 5,
                           {
                               symbol("lock", 10, Weight::semibold, palette::positive),
                               text(key("Secured"), {11.5, Weight::medium}, palette::positive),
                           })
                        .padding({4, 9, 4, 9})
                        .background(Shape::capsule(), palette::positiveWash));
  }
  return hstack(VAlign::center, 12, std::move(items))
      .padding({12, 16, 12, 16})
      .background(Shape::rectangle(), palette::surface)
      .edgeLine(Edge::bottom, palette::hairline, 1);
}

View ExitSheet::body() const {
  std::vector<View> items;
  items.push_back(heading("Leave your application?", 20));
  items.push_back(
      bodyText(key("Your progress is saved. Open the offer in %s again to continue where you stopped.", {partnerName}),
           HAlign::leading)
          .padding(Insets::only(Edge::top, 6)));
  // The flag defaults to false, so the reassurance appears only when the caller has stated that
  // nothing is pledged.
  if (nothingPledged) {
    items.push_back(hstack(VAlign::center, 8,
                           {
                               symbol("checkmark.shield", 14, Weight::regular, palette::positive),
                               text(key("Nothing is pledged yet. Your funds are not affected."),
                                    {12.5, Weight::medium}, palette::positive),
                               spacer(0),
                           })
                        .padding({10, 12, 10, 12})
                        .background(Shape::rounded(12), palette::positiveWash)
                        .padding(Insets::only(Edge::top, 16)));
  }
  // Both choices ask for unlimited width, on the label and on the button itself, so that each
  // button grows with its share of the row and not only its text.
  items.push_back(hstack(VAlign::center, 12,
                         {
                             button(ButtonStyle::outlined,
                                    text(key("Leave for now"), {14, Weight::medium}, palette::ink)
                                        .frame({.maxWidth = kInfinity, .minHeight = 44})
                                        .stroke(Shape::rounded(12), palette::hairline, 1),
                                    onLeave)
                                 .frame({.maxWidth = kInfinity}),
                             PrimaryButton{"Keep going", onStay}.body().frame({.maxWidth = kInfinity}).priority(1),
                         })
                      .padding(Insets::only(Edge::top, 16)));
  // The sheet does not close itself: the buttons only call onLeave or onStay, and what follows is
  // up to the caller.
  return sheetFrame(std::move(items));
}

View CameraDeniedSheet::body() const {
  // Items are stacked in this order from the top, and each sets its own gap above because
  // sheetFrame uses a spacing of 0. As in ExitSheet, the callbacks carry the whole reaction:
  // opening the settings and dismissing the sheet are left to the caller.
  return sheetFrame({
      heading("Camera access is off", 20),
      bodyText(key("Video KYC needs your camera and microphone. Turn them on in Settings, then come back "
               "\u2014 your progress is saved."),
           HAlign::leading)
          .padding(Insets::only(Edge::top, 6)),
      PrimaryButton{"Open Settings", onOpenSettings}.body().padding(Insets::only(Edge::top, 16)),
      button(ButtonStyle::text, text(key("Not now"), kButtonFont, palette::brand), onDismiss)
          .frame({.maxWidth = kInfinity})
          .padding(Insets::only(Edge::top, 8)),
  });
}

}  // namespace ov
