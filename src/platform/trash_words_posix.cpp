#include "platform/trash_words.h"

namespace dravik::platform {

// trash-cli's commands read the same freedesktop Trash as file managers do.
std::string_view howToEmptyTrash() {
  return "in your file manager, or with trash-empty";
}

std::string_view whatRestoresFromTrash() {
  return "your file manager or trash-restore";
}

}  // namespace dravik::platform
