#pragma once

// `dravik-core serve`: the command line checked, the engine built, and the
// loop that reads one request line and writes its one answer until the input ends.

namespace dravik {

// Runs the `serve` command line, as `main` receives it; returns the process
// exit status.
int runServe(int argc, char** argv);

}  // namespace dravik
