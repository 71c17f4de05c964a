#pragma once
// `ovjourney loan --show`: the library's loan details screen for one customer
// in a real window, until it is closed.

namespace ovcli {

// argv[0] is "loan". Returns 0 once the screen has been closed, 1 when it
// could not be shown, 2 for usage errors.
int runLoanShow(int argc, char** argv);

}  // namespace ovcli
