#include "catalog/json_file.h"

#include "platform/file_io.h"

namespace dravik {

Status writeJsonAtomically(const std::string& dir, const std::string& name,
                           const JsonEncoder& value) {
  return platform::writeFileAtomically(dir, name, [&]() -> Result<std::string> {
    JsonWriter out;
    TRY(value(out));
    out.output() += '\n';
    return std::move(out.output());
  });
}

}  // namespace dravik
