// The scan action: known locations from the catalogue, one walk of the chosen
// folder, and the recommendations made of what it measured.
#include <algorithm>
#include <chrono>
#include <utility>

#include "base/byte_count.h"
#include "base/hex.h"
#include "base/lexical_path.h"
#include "catalog/catalog_store.h"
#include "base/lexical_path.h"
#include "paths/path_rules.h"
#include "paths/user_paths.h"
#include "platform/crypto.h"
#include "scan/scan_driver.h"
#include "scan/scan_state.h"

namespace dravik {
namespace {

// Checked with the rule, so another word never reaches here.
Category ruleCategory(const catalogRule& rule) {
  return parseCategory(rule.Category).value_or(Category::other);
}

Item ruleItem(const catalogRule& rule) {
  Item item;
  item.ID = rule.ID;
  item.Title = rule.Title;
  item.Note = rule.Note;
  item.category = ruleCategory(rule);
  item.safety = Safety::review;
  item.kind = ItemKind::cache;
  return item;
}

Item projectItem(const project& found) {
  Item item;
  item.ID = projectID(found.path);
  item.Title = paths::baseName(found.path);
  item.Note = found.stack;
  if (!found.aiTools.empty()) {
    item.Note += " \u00b7 ";
    for (size_t i = 0; i < found.aiTools.size(); ++i) {
      if (i > 0) item.Note += ", ";
      item.Note += found.aiTools[i];
    }
  }
  item.category = Category::code;
  item.safety = Safety::review;
  item.kind = ItemKind::project;
  if (found.modifiedNs) {
    item.modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(*found.modifiedNs)));
  }
  return item;
}

}  // namespace

std::string projectID(std::string_view path) {
  return "project-" + hexEncode(platform::sha256(pathKey(path)));
}

void addItem(ScanResult& result, TargetsById& plan, Item item,
             std::vector<measuredTarget> targets) {
  if (targets.empty()) return;
  std::sort(targets.begin(), targets.end(), [](const measuredTarget& a, const measuredTarget& b) {
    return a.entry.Path < b.entry.Path;
  });
  item.Cleanable = true;
  for (const measuredTarget& target : targets) {
    item.Bytes = addBytes(item.Bytes, target.entry.Bytes);
    item.Entries.push_back(target.entry);
    item.Cleanable = item.Cleanable && target.safe;
  }
  if (item.Cleanable) {
    plan[item.ID] = std::move(targets);
  } else {
    item.safety = Safety::review;
  }
  result.Items.push_back(std::move(item));
}

Result<FinishedScan> scanFolder(Context& ctx, const std::string& requested,
                                const catalogStore& catalog, const platformPaths& folders) {
  TRY_ASSIGN(const ScanFolder checked, scanRoot(requested, folders.home));
  const std::string& root = checked.path;
  auto rootIdentity = rememberFile(root, checked.info);
  if (!rootIdentity) return failWrapped("identify scan folder", rootIdentity.error());
  auto filesystem = platform::Directory::open(root);
  if (!filesystem) return failWrapped("open scan folder", filesystem.error());

  scanState state;
  state.ctx = &ctx;
  state.root = root;
  state.filesystem = std::move(*filesystem);
  state.aiMarkers = catalog.current.AIMarkers;
  state.projectStacks = ProjectStacks(catalog.current.projectStacks());

  // Every rule path becomes at most one known location, owned by the first
  // rule that names it.
  const std::string rootKey = pathKey(root);
  const std::vector<catalogRule> rules = catalog.current.rulesFor(catalog.platform);
  std::vector<std::vector<std::string>> ruleKeys(rules.size());
  for (size_t r = 0; r < rules.size(); ++r) {
    const auto platformRules = rules[r].Desktop.find(catalog.platform);
    for (const rulePath& path : platformRules->second) {
      auto target = folders.ruleTarget(path);
      if (!target) continue;
      const std::string key = pathKey(*target);
      if (key == rootKey || !containsPath(root, *target)) continue;
      if (!physicalPath(root, *target)) continue;
      if (auto known = state.known.find(key); known != state.known.end()) {
        known->second.detectOnly = known->second.detectOnly || path.DetectOnly;
        continue;
      }
      state.known[key] = candidate{*target, ruleCategory(rules[r]), path.DetectOnly};
      ruleKeys[r].push_back(key);
    }
  }
  // A location that holds another is shown but never cleaned as a whole.
  std::vector<std::string> holders;
  for (const auto& [key, outer] : state.known) {
    for (const auto& [otherKey, inner] : state.known) {
      if (otherKey != key && containsPath(outer.path, inner.path)) {
        holders.push_back(key);
        break;
      }
    }
  }
  for (const std::string& key : holders) state.known[key].detectOnly = true;

  walkResult walked = state.walk(root, checked.info);
  if (ctx.done()) return fail(ctx.err());
  if (state.rootError) return failWrapped("read scan folder", *state.rootError);
  Node rootNode = walked.node ? std::move(*walked.node) : Node{};
  if (rootKey == pathKey(folders.home)) rootNode.Name = "Home";

  const platform::VolumeSpace volume = volumeBytes(root);
  FinishedScan finished;
  ScanResult& result = finished.result;
  result.Root = std::move(rootNode);
  result.TotalBytes = volume.total;
  result.FreeBytes = volume.available;
  result.ScannedBytes = result.Root.Bytes;
  result.Skipped = state.skipped;
  result.RulesVersion = catalog.current.Version;
  CleanPlan& plan = finished.plan;

  for (size_t r = 0; r < rules.size(); ++r) {
    Item item = ruleItem(rules[r]);
    if (catalog.isBundledSafe(rules[r])) item.safety = Safety::safe;
    std::vector<measuredTarget> targets;
    for (const std::string& key : ruleKeys[r]) {
      auto measured = state.measurements.find(key);
      if (measured != state.measurements.end() && measured->second.entry.Bytes > 0) {
        targets.push_back(std::move(measured->second));
      }
    }
    addItem(result, plan.targets, std::move(item), std::move(targets));
  }
  for (auto& [key, found] : state.projects) {
    addItem(result, plan.targets, projectItem(found), std::move(found.entries));
  }
  std::sort(result.Items.begin(), result.Items.end(), [](const Item& a, const Item& b) {
    if (a.Bytes != b.Bytes) return a.Bytes > b.Bytes;
    return a.ID < b.ID;
  });

  plan.folder = root;
  plan.folderInfo = std::move(*rootIdentity);
  return finished;
}

}  // namespace dravik
