#include <exception>
#include <new>
#include <string_view>
#include <vector>

#include "app/serve.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  dravik::platform::prepareProcess();
  if (!dravik::roomToStart()) return 1;
  // The serve loop answers what fails inside a request; this is the last
  // resort for the rest, as a clear text rather than an abort.
  try {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    return dravik::runServe(args);
  } catch (const std::bad_alloc&) {
    dravik::platform::writeStandardError("not enough memory\n");
  } catch (const std::exception& failure) {
    dravik::platform::writeStandardError(failure.what());
    dravik::platform::writeStandardError("\n");
  }
  return 1;
}
