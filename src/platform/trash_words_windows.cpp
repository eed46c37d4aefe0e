#include "platform/trash_words.h"

namespace dravik::platform {

std::string_view howToEmptyTrash() {
  return "right-click it on the desktop and choose Empty Recycle Bin";
}

std::string_view whatRestoresFromTrash() {
  return "Restore in the Recycle Bin";
}

}  // namespace dravik::platform
