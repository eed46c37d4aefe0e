// The process asks Windows to show cloud placeholders as what they are.
#include "platform/placeholders.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravik::platform {
namespace {

// What the fake setter was asked, and what it answers.
std::vector<int> asked;
char answer = 0;

char fakeSetMode(char mode) {
  asked.push_back(mode);
  return answer;
}

TEST(PlaceholdersTest, TheExposedModeIsAskedForAndItsAnswerRead) {
  struct Row {
    std::string name;
    char answer;
    PlaceholderView view;
  };
  const Row rows[] = {
      {"the application's default before", 0, PlaceholderView::exposed},
      {"disguised before", 1, PlaceholderView::exposed},
      {"exposed already", 2, PlaceholderView::exposed},
      {"invalid parameter", -1, PlaceholderView::refused},
      {"no thread environment block", -2, PlaceholderView::refused},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    asked.clear();
    answer = row.answer;
    EXPECT_EQ(exposePlaceholdersWith(fakeSetMode), row.view);
    EXPECT_EQ(asked, std::vector<int>{2});  // PHCM_EXPOSE_PLACEHOLDERS
  }
  EXPECT_EQ(exposePlaceholdersWith(nullptr), PlaceholderView::unavailable);
}

TEST(PlaceholdersTest, TheSystemShowsThisProcessExposedPlaceholders) {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  ASSERT_NE(ntdll, nullptr);
  using QueryMode = char (*)();
  const auto query = reinterpret_cast<QueryMode>(reinterpret_cast<void (*)()>(
      GetProcAddress(ntdll, "RtlQueryProcessPlaceholderCompatibilityMode")));
  const bool settable = GetProcAddress(ntdll, "RtlSetProcessPlaceholderCompatibilityMode");

  const PlaceholderView view = exposePlaceholders();
  if (!settable) {
    // Wine, and Windows before 10 1803: nothing to choose.
    EXPECT_EQ(view, PlaceholderView::unavailable);
    return;
  }
  EXPECT_EQ(view, PlaceholderView::exposed);
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query(), 2);
}

}  // namespace
}  // namespace dravik::platform
