#include <exception>
#include <new>

#include "app/serve.h"
#include "platform/placeholders.h"
#include "platform/process.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv) {
  dravik::platform::prepareProcess();
  // Before any walk: a sync client's placeholders must show as placeholders,
  // never as ordinary files, whatever Windows chose for this program.
  (void)dravik::platform::exposePlaceholders();
  // The serve loop answers what fails inside a request; this is the last
  // resort for the rest, as a clear text rather than an abort.
  try {
    return dravik::runServe(argc, argv);
  } catch (const std::bad_alloc&) {
    dravik::platform::writeStandardError("not enough memory\n");
  } catch (const std::exception& failure) {
    dravik::platform::writeStandardError(failure.what());
    dravik::platform::writeStandardError("\n");
  }
  return 1;
}
