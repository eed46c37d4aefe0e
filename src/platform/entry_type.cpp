#include "platform/directory.h"

namespace dravik::platform {
namespace {

// The attribute bits, as winnt.h has them.
constexpr uint32_t attributeDirectory = 0x10;
constexpr uint32_t attributeReparsePoint = 0x400;
constexpr uint32_t attributeOffline = 0x1000;
constexpr uint32_t attributeRecallOnOpen = 0x40000;
constexpr uint32_t attributeRecallOnDataAccess = 0x400000;

// IO_REPARSE_TAG_CLOUD and its sixteen forms IO_REPARSE_TAG_CLOUD_1 to _F,
// which differ only in bits 12 to 15.
constexpr uint32_t tagCloud = 0x9000001A;
constexpr uint32_t tagCloudForms = 0x0000F000;

}  // namespace

EntryType windowsEntryType(uint32_t attributes, uint32_t reparseTag) {
  const bool reparse = (attributes & attributeReparsePoint) != 0;
  const bool folder = (attributes & attributeDirectory) != 0;
  const bool placeholder =
      (attributes & (attributeOffline | attributeRecallOnOpen | attributeRecallOnDataAccess)) !=
          0 ||
      (reparse && (reparseTag & ~tagCloudForms) == tagCloud);
  if (placeholder) return EntryType::cloud;
  if (reparse) return folder ? EntryType::folderLink : EntryType::link;
  return folder ? EntryType::folder : EntryType::file;
}

}  // namespace dravik::platform
