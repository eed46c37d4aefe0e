#pragma once

#include <functional>
#include <string>

#include "base/error.h"
#include "wire/json_writer.h"

namespace dravik {

// Writes one JSON value into the writer; a failure means the value cannot be
// encoded.
using JsonEncoder = std::function<Status(JsonWriter& out)>;

// Replaces `name` in `dir` with the encoded value and a line feed, by writing a
// new ".dravik-<digits>.json" beside it and renaming that over the target, so
// readers see the old file or the whole new one. `dir` and its parents are
// created first. The temporary file never outlives the call.
Status writeJSONAtomically(const std::string& dir, const std::string& name,
                           const JsonEncoder& value);

}  // namespace dravik
