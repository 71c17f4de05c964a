#pragma once
// `ovjourney preview SCREEN --out FILE.png [options]`: draws one of the
// library's native screens with the GTK renderer, offscreen, into a PNG.

// argv starts after the word "preview". Returns the process exit status.
int runPreview(int argc, char** argv);
