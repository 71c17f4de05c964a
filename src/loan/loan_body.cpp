/*
 * Turns one loan's figures into the view tree of the loan screen. LoanBody::body stacks the
 * sections from top to bottom and branches once on whether the loan is live: a live loan gets the
 * account panel and the figure panels, any other only a note. The small structs above it each
 * build one piece from plain fields and keep no state between calls, so a refresh means building
 * the tree again. Amounts stay in paise until formatINR turns them into text.
 */
#include "loan/loan_body.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "overlay/components.hpp"
#include "overlay/palette.hpp"
#include "ovjourney/format.hpp"
#include "text/time_text.hpp"

namespace ov {

using namespace ui;

namespace {

// Captions and secondary lines (subtitle, field captions, "Updated at").
View caption(TextRun run) {
  return lineSpacing(text(std::move(run), {12.5, Weight::regular}, palette::inkMuted), 3);
}

// A white rounded box with an optional title; the same box as Card.
struct Panel {
  std::optional<std::string> title;  // data: shown verbatim
  View content;

  // The frame is stretched before the padding and background are added, so the box spans the
  // available width even around short content. `content` is copied, not moved, because the method
  // is const.
  View body() const {
    std::vector<View> items;
    if (title) {
      items.push_back(text(verbatim(*title), {15, Weight::semibold}, palette::ink)
                          .padding(Insets::only(Edge::bottom, 6)));
    }
    items.push_back(content);
    return vstack(HAlign::leading, 0, std::move(items))
        .frame({.maxWidth = kInfinity, .alignment = Alignment::leading()})
        .padding(18)
        .background(Shape::rounded(20), palette::surface)
        .stroke(Shape::rounded(20), palette::hairline, 1);
  }
};

// One figure of a panel: label on the left, value on the right.
struct Row {
  std::string label;  // data
  std::string value;  // data
  bool strong = false;
  // Leaves out the hairline under the row. The caller sets it on the final row of a panel, so that
  // lines fall only between rows; rows() does not work it out.
  bool last = false;

  View body() const {
    View row = hstack(VAlign::center, 8,
                      {
                          lineSpacing(text(verbatim(label), {13, Weight::regular}, palette::inkSecondary), 3),
                          spacer(),
                          text(verbatim(value), {13, strong ? Weight::semibold : Weight::medium}, palette::ink),
                      })
                   .padding(Insets::symmetric(10, 0));
    if (!last) row.edgeLine(Edge::bottom, palette::hairline, 1);
    return row;
  }
};

// `active` means money has been withdrawn, not that the loan is live: accountPanel sets it from
// disbursedPaise() > 0, so a live loan with nothing withdrawn reads "Ready to withdraw".
struct StatusPill {
  bool active = false;

  View body() const {
    return text(active ? key("Active") : key("Ready to withdraw"), {12, Weight::semibold},
                active ? palette::positive : palette::brandDeep)
        .padding({4, 10, 4, 10})
        .background(Shape::capsule(), active ? palette::positiveWash : palette::brandWash);
  }
};

// A full-width tinted note: blue for information, amber for a warning.
struct Note {
  // This field hides the ui::text function inside the struct, which is why body() has to qualify
  // that call.
  std::string text;  // data
  bool warning = false;

  View body() const {
    return lineSpacing(ui::text(verbatim(text), {13, Weight::regular}, warning ? palette::caution : palette::brandDeep),
                       3)
        .frame({.maxWidth = kInfinity, .alignment = Alignment::leading()})
        .padding(14)
        .background(Shape::rounded(14), warning ? palette::cautionWash : palette::brandWash);
  }
};

View accountPanel(const OvLoanDetails& loan) {
  // A loan without an account number shows an empty value under the caption.
  View number = text(verbatim(loan.lan().value_or("")), {14, Weight::semibold}, palette::ink);
  // Set while `number` is still a bare Text held here; the next statement moves it into the
  // heading.
  number.as<Text>()->selectable = true;
  View heading = hstack(VAlign::center, 8,
                        {
                            vstack(HAlign::leading, 2, {caption(key("Loan account")), std::move(number)}),
                            spacer(),
                            StatusPill{loan.disbursedPaise() > 0}.body(),
                        });
  View usage = linearProgress(loanUsage(loan.disbursedPaise(), loan.sanctionedPaise()), palette::brand,
                              palette::brandWash, 2)
                   .clip(Shape::rounded(4))
                   .padding(Insets::only(Edge::top, 14));
  View ends = hstack(VAlign::center, 8,
                     {
                         caption(key("Withdrawn %s", {formatINR(loan.disbursedPaise())})),
                         spacer(),
                         caption(key("Limit %s", {formatINR(loan.sanctionedPaise())})),
                     })
                  .padding(Insets::only(Edge::top, 8));
  // The available amount is the loan's own figure, not limit minus withdrawn, so it need not add
  // up with the two captions under the bar.
  return Panel{std::nullopt,
               vstack(HAlign::leading, 0,
                      {
                          std::move(heading),
                          caption(key("Available to withdraw")).padding(Insets::only(Edge::top, 18)),
                          text(verbatim(formatINR(loan.availablePaise())), {30, Weight::semibold}, palette::ink)
                              .padding(Insets::only(Edge::top, 2)),
                          std::move(usage),
                          std::move(ends),
                      })}
      .body();
}

View rows(std::vector<Row> list) {
  std::vector<View> views;
  for (const auto& r : list) views.push_back(r.body());
  return vstack(HAlign::leading, 0, std::move(views));
}

}  // namespace

// Share of the limit in use, for the progress bar: 2500000 of 10000000 paise gives 0.25. A zero or
// negative limit gives 0 and avoids the division; the clamp holds an overdrawn loan at 1 and a
// negative withdrawn amount at 0. Both operands are cast first, since integer division would drop
// the fraction.
double loanUsage(std::int64_t disbursedPaise, std::int64_t sanctionedPaise) {
  if (sanctionedPaise <= 0) return 0;
  const double used = static_cast<double>(disbursedPaise) / static_cast<double>(sanctionedPaise);
  return std::clamp(used, 0.0, 1.0);
}

View LoanBody::body() const {
  std::vector<View> items;
  items.push_back(kerning(text(key("Your loan"), {22, Weight::semibold}, palette::ink), -0.4));
  items.push_back(caption(key("Loan against mutual funds \u00B7 pull down to refresh")).padding(Insets::only(Edge::top, 4)));
  // The error comes on top of the figures and does not replace them: the loan held here is still
  // drawn below.
  if (staleError) items.push_back(Note{*staleError, true}.body().padding(Insets::only(Edge::top, 12)));

  if (!loan.isLive()) {
    std::string sentence = "Your loan isn't active yet.";
    // With a current step of "KYC" the note reads "Your loan isn't active yet. Current step: KYC."
    if (loan.currentStep()) sentence = "Your loan isn't active yet. Current step: " + *loan.currentStep() + ".";
    items.push_back(Note{std::move(sentence), false}.body().padding(Insets::only(Edge::top, 16)));
  } else {
    items.push_back(accountPanel(loan).padding(Insets::only(Edge::top, 16)));
    // Shown from one paisa upwards, so a zero amount adds no note.
    if (loan.pendingDisbursementPaise() >= 1) {
      items.push_back(Note{formatINR(loan.pendingDisbursementPaise()) + " is on its way to your bank account.", false}
                          .body()
                          .padding(Insets::only(Edge::top, 12)));
    }
    // Tests whether a rate is present, not its value: a rate of 0 is still formatted, and only a
    // missing one becomes a dash.
    const std::string rate = loan.interestRateBps() ? formatRate(*loan.interestRateBps()) : "\u2014";
    // The two flags in each row are `strong` and `last`, in that order; a row added at the end
    // must take over the `last` flag.
    items.push_back(Panel{"Interest", rows({
                                          {"Interest rate", rate, false, false},
                                          {"Due now", formatINR(loan.dueNowPaise()), true, false},
                                          {"Accrued, not yet due", formatINR(loan.interestAccruedNotDuePaise()), false,
                                           false},
                                          {"This month so far", formatINR(loan.currentMonthlyInterestPaise()), false,
                                           true},
                                      })}
                        .body()
                        .padding(Insets::only(Edge::top, 12)));
    items.push_back(Panel{"Charges", rows({
                                         {"Processing fee", formatINR(loan.processingFeesPaise()), false, false},
                                         {"Outstanding charges", formatINR(loan.outstandingChargesPaise()), false,
                                          true},
                                     })}
                        .body()
                        .padding(Insets::only(Edge::top, 12)));
    // Unlike the charges, which are listed even at zero, this panel disappears when there is no
    // drawing power.
    if (loan.drawingPowerPaise() >= 1) {
      items.push_back(Panel{"Collateral", rows({{"Drawing power", formatINR(loan.drawingPowerPaise()), false, true}})}
                          .body()
                          .padding(Insets::only(Edge::top, 12)));
    }
  }

  // Outside the branch above, so a loan that is not live also shows its refresh time.
  if (updatedAt) {
    items.push_back(multiline(caption(key("Updated at %s", {shortTimeOfDay(*updatedAt)})), HAlign::center)
                        .frame({.maxWidth = kInfinity})
                        .padding(Insets::only(Edge::top, 16)));
  }
  items.push_back(OrvikSamelMark{palette::ink}.body().frame({.maxWidth = kInfinity}).padding(Insets::only(Edge::top, 8)));
  return vstack(HAlign::leading, 0, std::move(items)).padding({20, 16, 32, 16});
}

}  // namespace ov
