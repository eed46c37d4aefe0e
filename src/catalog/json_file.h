#pragma once

// JSON state files written atomically: a reader sees the old file or the
// whole new one.

#include <functional>
#include <string>

#include "base/error.h"
#include "wire/json_writer.h"

namespace dravik {

// Writes one JSON value into the writer; a failure means the value cannot be
// encoded.
using JsonEncoder = std::function<Status(JsonWriter& out)>;

// Replaces `name` in `dir` with the encoded value and a line feed, as
// platform::writeFileAtomically does: readers see the old file or the whole new
// one, and the temporary file never outlives the call.
Status writeJsonAtomically(const std::string& dir, const std::string& name,
                           const JsonEncoder& value);

}  // namespace dravik
