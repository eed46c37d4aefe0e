#include "wire/json_record.h"

namespace dravik {

void JsonWhere::append(std::string& out) const {
  if (parent_ == nullptr) return;
  parent_->append(out);
  if (name_.empty()) {
    out += '[';
    out += std::to_string(index_);
    out += ']';
    return;
  }
  if (!out.empty()) out += '.';
  out += name_;
}

Error JsonWhere::failure(const Error& cause) const {
  std::string where;
  append(where);
  if (where.empty()) return cause;
  return Error::wrap(where, cause);
}

}  // namespace dravik
