#pragma once
// `ovjourney journey`: runs a loan journey for one customer in a real window
// and prints its events and result as JSON lines.

namespace ovcli {

// argv[0] is "journey". Returns the process exit status: 0 when the journey
// completed, 1 otherwise, 2 for usage errors.
int runJourney(int argc, char** argv);

}  // namespace ovcli
