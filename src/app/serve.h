#pragma once

namespace dravik {

// Runs the `serve` command line, as `main` receives it; returns the process
// exit status.
int runServe(int argc, char** argv);

}  // namespace dravik
