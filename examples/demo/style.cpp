/*
 * Holds the demo's whole look as one CSS text compiled into the program and attaches it to the
 * default display. Rules match on CSS classes, so a widget changes only once the code that builds
 * it adds the class, and the window rules also need the class acme on the window itself. Some
 * looks need two classes together: acme-result gives a box its shape, while acme-result-ok,
 * acme-result-info or acme-result-error gives its colours and also those of the icon inside it.
 */
#include "style.hpp"

#include <gtk/gtk.h>

namespace acme {

namespace {

// Acme's brand is a deep teal; the SDK's card brings its own colours.
constexpr const char* kCss = R"CSS(
window.acme { background: #f3f5f9; color: #101820; }
window.acme headerbar { background: #ffffff; border-bottom: 1px solid #e4e8ef; box-shadow: none; min-height: 52px; }
.acme-logo { background: #0f766e; color: #ffffff; border-radius: 8px; min-width: 26px; min-height: 26px;
             font-weight: 800; font-size: 15px; }
.acme-brand { font-weight: 700; font-size: 16px; letter-spacing: -0.2px; }
.acme-column { padding: 16px 16px 24px 16px; }
.acme-banner { background: #fff7e6; border: 1px solid #f5d9a3; border-radius: 16px; padding: 16px; margin-bottom: 16px; }
.acme-banner-title { font-weight: 700; font-size: 15px; color: #7a4b00; }
.acme-banner-text { font-size: 13px; color: #7a5a26; }
.acme-summary { background: linear-gradient(135deg, #0f766e, #115e59); border-radius: 20px; padding: 20px;
                margin-bottom: 20px; }
.acme-summary label { color: #e6fffb; }
.acme-greeting { font-size: 13px; opacity: 0.85; margin-bottom: 10px; }
.acme-summary-caption { font-size: 12.5px; opacity: 0.8; }
.acme-total { font-size: 32px; font-weight: 700; letter-spacing: -0.6px; color: #ffffff; margin: 2px 0 2px 0; }
.acme-section { margin-bottom: 20px; }
.acme-section-title { font-size: 17px; font-weight: 700; letter-spacing: -0.2px; }
.acme-list { background: #ffffff; border-radius: 16px; border: 1px solid #e4e8ef; }
.acme-list > row { padding: 0; border-bottom: 1px solid #eef1f5; }
.acme-list > row:last-child { border-bottom: none; }
.acme-row { padding: 12px 16px; }
.acme-row-title { font-size: 14px; font-weight: 600; color: #101820; }
.acme-row-value { font-size: 14px; font-weight: 600; color: #101820; }
.acme-muted { font-size: 12px; color: #5a616d; }
.acme-spin { min-height: 28px; font-size: 13px; }
.acme-card-slot { margin-bottom: 16px; border-radius: 18px; border: 1px solid #e4e8ef; }
.acme-result { border-radius: 16px; padding: 16px; margin-bottom: 16px; }
.acme-result-ok { background: #e7f7ee; border: 1px solid #b9e6cb; }
.acme-result-info { background: #eef3ff; border: 1px solid #c9d7fb; }
.acme-result-error { background: #fdecea; border: 1px solid #f5c2bc; }
.acme-result-icon { min-width: 28px; min-height: 28px; border-radius: 14px; font-weight: 800; color: #ffffff; }
.acme-result-ok .acme-result-icon { background: #15803d; }
.acme-result-info .acme-result-icon { background: #2f5bd3; }
.acme-result-error .acme-result-icon { background: #b42318; }
.acme-result-title { font-size: 15px; font-weight: 700; }
.acme-result-text { font-size: 13px; color: #38404c; }
button.acme-loan-button { background: #ffffff; border: 1px solid #e4e8ef; border-radius: 16px; padding: 14px 16px;
                          box-shadow: none; margin-bottom: 20px; }
button.acme-loan-button:hover { background: #f8fafc; }
.acme-loan-icon { color: #0f766e; background: #e6f4f1; border-radius: 18px; min-width: 36px; min-height: 36px;
                  font-weight: 700; font-size: 16px; }
.acme-chevron { font-size: 22px; color: #9aa3af; }
button.acme-primary { background: #0f766e; color: #ffffff; border-radius: 10px; padding: 6px 16px; font-weight: 600;
                      border: none; box-shadow: none; }
button.acme-flat { background: transparent; color: #0f766e; font-weight: 600; border: none; box-shadow: none; }
.acme-log { background: #ffffff; border-top: 1px solid #e4e8ef; padding: 8px 12px; }
.acme-log > title { font-weight: 600; font-size: 13px; color: #38404c; }
.acme-log-text { font-size: 11px; color: #38404c; padding: 6px; }
)CSS";

}  // namespace

// Attaches the rules to the display rather than to one window, so windows opened later get them
// too. GTK has to be initialised first, because until then there is no default display to attach
// to. A second call would add a second provider with the same rules.
void installStyle() {
  GtkCssProvider* provider = gtk_css_provider_new();
  // The length -1 tells GTK that the text ends at its null byte. The call returns no status: a
  // rule that does not parse is reported through the provider's parsing-error signal.
  gtk_css_provider_load_from_data(provider, kCss, -1);
  // Application priority ranks above the theme, so these colours and sizes win over its own, and
  // below the user's personal style sheet, which can still override them.
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(provider),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The display holds its own reference to the provider, so this one is dropped to avoid a leak.
  g_object_unref(provider);
}

}  // namespace acme
