#pragma once
// Acme Invest's look: one style sheet for the whole app.

namespace acme {

// Adds the app's style sheet to the default display. Call once, after GTK is up.
void installStyle();

}  // namespace acme
