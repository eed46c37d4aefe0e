#include "platform/placeholders.h"

namespace dravik::platform {

PlaceholderView exposePlaceholders() {
  return PlaceholderView::unavailable;
}

}  // namespace dravik::platform
