// When a scan reads the Master File Table rather than walking.
#include <gtest/gtest.h>

#include "ntfs/mft_route.h"

namespace dravik::test::ntfs {
namespace {

using dravik::ntfs::Route;
using dravik::ntfs::RouteFacts;

TEST(NtfsRoute, TheTableOnlyElevatedOnNtfsWithAJournalAndWhereItPays) {
  const RouteFacts home{true, "NTFS", true, 1000000, false, 900000};
  struct Case {
    const char* what;
    void (*change)(RouteFacts&);
    Route route;
  };
  const Case cases[] = {
      {"a home folder holding most of the volume", [](RouteFacts&) {}, Route::masterFileTable},
      {"not elevated", [](RouteFacts& f) { f.elevated = false; }, Route::walk},
      {"ReFS (a Dev Drive)", [](RouteFacts& f) { f.fileSystem = "ReFS"; }, Route::walk},
      {"FAT32", [](RouteFacts& f) { f.fileSystem = "FAT32"; }, Route::walk},
      {"no change journal", [](RouteFacts& f) { f.journalActive = false; }, Route::walk},
      {"a table without records", [](RouteFacts& f) { f.volumeRecords = 0; }, Route::walk},
      {"the volume's root, entries unknown",
       [](RouteFacts& f) {
         f.folderIsVolumeRoot = true;
         f.folderEntries.reset();
       },
       Route::masterFileTable},
      {"a folder of unknown size", [](RouteFacts& f) { f.folderEntries.reset(); }, Route::walk},
      {"a small project", [](RouteFacts& f) { f.folderEntries = 20000; }, Route::walk},
      {"just below the share",
       [](RouteFacts& f) {
         f.folderEntries = f.volumeRecords * dravik::ntfs::tablePaysAtPercent / 100 - 1;
       },
       Route::walk},
      {"at the share",
       [](RouteFacts& f) {
         f.folderEntries = f.volumeRecords * dravik::ntfs::tablePaysAtPercent / 100;
       },
       Route::masterFileTable},
      {"counts no product can hold",
       [](RouteFacts& f) {
         f.volumeRecords = ~uint64_t{0};
         f.folderEntries = ~uint64_t{0} / 2;
       },
       dravik::ntfs::tablePaysAtPercent <= 50 ? Route::masterFileTable : Route::walk},
      {"the root, not elevated",
       [](RouteFacts& f) {
         f.folderIsVolumeRoot = true;
         f.elevated = false;
       },
       Route::walk},
  };
  for (const Case& c : cases) {
    RouteFacts facts = home;
    c.change(facts);
    EXPECT_EQ(dravik::ntfs::chooseRoute(facts), c.route) << c.what;
  }
}

}  // namespace
}  // namespace dravik::test::ntfs
