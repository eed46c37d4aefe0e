#include "platform/fs.h"

#include <optional>

namespace dravik::platform {
namespace {

// The record's own identity, or the one read now from its path.
std::optional<FileIdentity> identityNow(const FileInfo& info) {
  if (info.identity) return info.identity;
  if (info.path.empty()) return std::nullopt;
  Result<FileIdentity> identity = fileIdentity(info.path);
  if (!identity) return std::nullopt;
  return *identity;
}

}  // namespace

bool sameFile(const FileInfo& a, const FileInfo& b) {
  const std::optional<FileIdentity> first = identityNow(a);
  if (!first) return false;
  const std::optional<FileIdentity> second = identityNow(b);
  return second && *first == *second;
}

}  // namespace dravik::platform
