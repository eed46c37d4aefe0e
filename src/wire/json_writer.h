#pragma once

// Compact JSON written as the engine's answers and state files need it.

#include <cstdint>
#include <string>
#include <string_view>

namespace dravik {

// Compact JSON with the escaping the front end expects: "<", ">", "&", U+2028
// and U+2029 as \u escapes, invalid UTF-8 replaced by U+FFFD.
class JsonWriter {
 public:
  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view name);
  // A name that needs no escape, as every member name of a record table is.
  void plainKey(std::string_view name) {
    separate();
    out_ += '"';
    out_ += name;
    out_ += "\":";
  }
  void string(std::string_view text);
  void integer(int64_t value);
  void boolean(bool value);
  void null();

  std::string& output() { return out_; }
  void reserve(size_t bytes) { out_.reserve(bytes); }

 private:
  void separate() {
    if (needComma_) out_ += ',';
    needComma_ = false;
  }
  void appendEscaped(std::string_view text);

  std::string out_;
  bool needComma_ = false;
};

}  // namespace dravik
