#pragma once

// What each folder of a walk adds to its parent: its bytes and its node of the
// size tree, whether everything below it was read, the known locations it is
// or holds, the project it is and the artefacts and build trees of that
// project, the caches their makers tagged that nothing else claims, the files
// with several names met below it, and whether it lies in a Trash, where
// nothing is offered. It sees each folder as its listing and the open folder
// behind it, handed over by the walk's scheduler on whichever thread visits
// it, whatever the folder source.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/directory.h"
#include "scan/folder_source.h"
#include "scan/scan_counters.h"
#include "scan/walk.h"
#include "scan/walk_scheduler.h"

namespace dravik {

struct AccountedFolder;

class WalkAccounting final : public WalkVisitor {
 public:
  // `counters`, when not null, get what each listed folder adds, for progress.
  WalkAccounting(const WalkInput& input, ScanCounters* counters);
  ~WalkAccounting() override;

  WalkedFolder* enterRoot(const std::string& path) override;
  std::unique_ptr<WalkedFolder> enter(WalkedFolder& above, std::string_view name,
                                      const std::string& path) override;
  void opened(WalkedFolder& walked, const OpenFolder& open) override;
  void listed(WalkedFolder& walked, const OpenFolder& open, const std::string& path,
              const platform::Listing& listing) override;
  void unread(WalkedFolder& walked, size_t count) override;
  void unreadChild(WalkedFolder& walked, std::string_view name) override;
  void notFollowed(WalkedFolder& walked, std::string_view name) override;
  void rootUnread(Error error) override;
  void complete(WalkedFolder& walked) override;
  void addToParent(WalkedFolder& walked, WalkedFolder& above) override;

  // What the walk found, once the scheduler has visited every folder.
  WalkResult result() &&;

 private:
  void lookUpKnown(AccountedFolder& folder) const;
  void describe(AccountedFolder& folder, const std::string& path) const;
  void decideArtifact(AccountedFolder& folder, const platform::Directory& dir,
                      const std::string& path, const platform::Listing& listing) const;
  void noteCacheTag(AccountedFolder& folder, const platform::Directory& dir,
                    const std::string& path, const platform::Listing& listing) const;
  bool mayStandAlone(const AccountedFolder& folder, const std::string& path,
                     const BuildTreeProof& proof) const;
  bool addFile(AccountedFolder& folder, const platform::Directory& dir, const std::string& path,
               std::string_view name, const platform::DirEntry& entry);
  bool offerTagged(AccountedFolder& folder);
  int linkReach(const std::string& path, const AccountedFolder& folder,
                const platform::Directory& dir, std::string_view name) const;
  std::string pathOf(const AccountedFolder& folder) const;
  bool holdsKnown(const std::string& path) const;
  void countFound(const MeasuredTarget& measured, const Candidate* known);

  const WalkInput& input_;
  ScanCounters* counters_;
  // Every folder above a known location or a Trash, so that keys are built
  // and looked up only where one can still be met.
  std::unordered_set<std::string> knownAncestors_;
  std::unordered_set<std::string> trashKeys_;
  std::string startPath_;
  std::unique_ptr<AccountedFolder> start_;
  std::atomic<int64_t> skipped_{0};
  std::atomic<int64_t> links_{0};
  std::atomic<int64_t> excluded_{0};
  std::mutex resultsLock_;  // guards the measurements, projects and tagged caches of result_
  WalkResult result_;
  std::unordered_set<size_t> rulesFound_;  // rules with a location measured, for progress
};

}  // namespace dravik
