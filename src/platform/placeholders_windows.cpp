#include <windows.h>

#include "platform/placeholders.h"

namespace dravik::platform {
namespace {

constexpr char exposeMode = 2;  // PHCM_EXPOSE_PLACEHOLDERS

}  // namespace

PlaceholderView exposePlaceholdersWith(SetPlaceholderMode setMode) {
  if (setMode == nullptr) return PlaceholderView::unavailable;
  // The answer is the mode before, or negative for an error.
  return setMode(exposeMode) < 0 ? PlaceholderView::refused : PlaceholderView::exposed;
}

PlaceholderView exposePlaceholders() {
  // Looked up at run time: Windows 10 1803 and later only.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto setMode =
      ntdll == nullptr ? nullptr
                       : reinterpret_cast<SetPlaceholderMode>(reinterpret_cast<void (*)()>(
                             GetProcAddress(ntdll, "RtlSetProcessPlaceholderCompatibilityMode")));
  return exposePlaceholdersWith(setMode);
}

}  // namespace dravik::platform
