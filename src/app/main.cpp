#include <string_view>
#include <vector>

#include "app/serve.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  dravik::platform::prepareProcess();
  std::vector<std::string_view> args(argv + 1, argv + argc);
  return dravik::runServe(args);
}
