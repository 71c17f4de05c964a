#pragma once
// `ovjourney preview SCREEN --out FILE.png [options]`: draws one of the
// library's native screens with the GTK renderer, offscreen, into a PNG.

// argv holds the words after "preview" (a leading "preview" itself is
// skipped, so a main-style argv works too). Returns the exit status.
int runPreview(int argc, char** argv);
