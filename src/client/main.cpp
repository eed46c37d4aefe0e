#include <exception>
#include <new>
#include <string>
#include <vector>

#include "client/run.h"
#include "platform/process.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv) {
  dravik::platform::prepareProcess();
  // Failures are answered where they happen; this is the last resort for the
  // standard library's own, as a clear text rather than an abort.
  try {
    const std::vector<std::string> args = dravik::platform::commandLineArguments(argc, argv);
    return dravik::client::runClient(args);
  } catch (const std::bad_alloc&) {
    dravik::platform::writeText(dravik::platform::StandardStream::error,
                                "dravik: not enough memory\n");
  } catch (const std::exception& failure) {
    dravik::platform::writeText(dravik::platform::StandardStream::error,
                                std::string("dravik: ") + failure.what() + "\n");
  }
  return 1;
}
