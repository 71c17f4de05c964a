#pragma once
// The subcommands of the ovjourney tool. Each takes the arguments after the
// program name (argv[0] is the subcommand's own name) and returns the exit
// status: 0 success, 1 failure reported as JSON on stdout, 2 usage error.

namespace ovcli {

int runSandbox(int argc, char** argv);
int runEligibility(int argc, char** argv);
int runLink(int argc, char** argv);
int runLoan(int argc, char** argv);

}  // namespace ovcli
