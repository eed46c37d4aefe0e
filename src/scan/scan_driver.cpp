// The scan action: known locations from the catalogue, one walk of the chosen
// folder, and the recommendations made of what it measured.
#include <algorithm>
#include <chrono>
#include <utility>

#include "base/byte_count.h"
#include "base/hex.h"
#include "base/lexical_path.h"
#include "catalog/catalog_store.h"
#include "engine/engine.h"
#include "paths/path_rules.h"
#include "paths/user_paths.h"
#include "platform/crypto.h"
#include "scan/scan_driver.h"
#include "scan/scan_state.h"

namespace dravik {
namespace {

Item ruleItem(const catalogRule& rule) {
  Item item;
  item.ID = rule.ID;
  item.Title = rule.Title;
  item.Note = rule.Note;
  item.Category = rule.Category;
  item.Safety = "review";
  item.Kind = "cache";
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
  item.Category = "code";
  item.Safety = "review";
  item.Kind = "project";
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

void addItem(ScanResult& result, std::map<std::string, std::vector<measuredTarget>>& plan,
             Item item, std::vector<measuredTarget> targets) {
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
    item.Safety = "review";
  }
  result.Items.push_back(std::move(item));
}

Result<ScanResult> Engine::scan(Context& ctx, const std::string& requested, bool refresh) {
  // Only an update matters here: it makes the previous scan uncleanable.
  // A failed refresh leaves whatever catalogue is current.
  if (refresh && catalog->refresh(ctx, false).status.Status == "updated") scanID.clear();

  // The member scanRoot hides the free function of the same name.
  TRY_ASSIGN(const ScanFolder checked, dravik::scanRoot(requested, paths.home));
  const std::string& root = checked.path;
  auto rootIdentity = rememberFile(root, checked.info);
  if (!rootIdentity) return failWrapped("identify scan folder", rootIdentity.error());
  auto filesystem = platform::Directory::open(root);
  if (!filesystem) return failWrapped("open scan folder", filesystem.error());

  scanState state;
  state.ctx = &ctx;
  state.root = root;
  state.filesystem = std::move(*filesystem);
  state.aiMarkers = catalog->current.AIMarkers;
  state.projectStacks = ProjectStacks(catalog->current.projectStacks());

  // Every rule path becomes at most one known location, owned by the first
  // rule that names it.
  const std::string rootKey = pathKey(root);
  const std::vector<catalogRule> rules = catalog->current.rulesFor(catalog->platform);
  std::vector<std::vector<std::string>> ruleKeys(rules.size());
  for (size_t r = 0; r < rules.size(); ++r) {
    const auto platformPaths = rules[r].Desktop.find(catalog->platform);
    for (const rulePath& path : platformPaths->second) {
      auto target = paths.ruleTarget(path);
      if (!target) continue;
      const std::string key = pathKey(*target);
      if (key == rootKey || !containsPath(root, *target)) continue;
      if (!physicalPath(root, *target)) continue;
      if (auto known = state.known.find(key); known != state.known.end()) {
        known->second.detectOnly = known->second.detectOnly || path.DetectOnly;
        continue;
      }
      state.known[key] = candidate{*target, rules[r].Category, path.DetectOnly};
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

  walkResult walked = state.walk(root, checked.info, 0, "other", false, true);
  if (ctx.done()) return fail(ctx.err());
  if (state.rootError) return failWrapped("read scan folder", *state.rootError);
  Node rootNode = walked.node ? std::move(*walked.node) : Node{};
  if (rootKey == pathKey(paths.home)) rootNode.Name = "Home";

  const platform::VolumeSpace volume = volumeBytes(root);
  ScanResult result;
  result.ScanID = newScanID();
  result.Root = std::move(rootNode);
  result.TotalBytes = volume.total;
  result.FreeBytes = volume.available;
  result.ScannedBytes = result.Root.Bytes;
  result.Skipped = state.skipped;
  result.RulesVersion = catalog->current.Version;
  std::map<std::string, std::vector<measuredTarget>> plan;

  for (size_t r = 0; r < rules.size(); ++r) {
    Item item = ruleItem(rules[r]);
    if (catalog->isBundledSafe(rules[r])) item.Safety = "safe";
    std::vector<measuredTarget> targets;
    for (const std::string& key : ruleKeys[r]) {
      auto measured = state.measurements.find(key);
      if (measured != state.measurements.end() && measured->second.entry.Bytes > 0) {
        targets.push_back(std::move(measured->second));
      }
    }
    addItem(result, plan, std::move(item), std::move(targets));
  }
  for (auto& [key, found] : state.projects) {
    addItem(result, plan, projectItem(found), std::move(found.entries));
  }
  std::sort(result.Items.begin(), result.Items.end(), [](const Item& a, const Item& b) {
    if (a.Bytes != b.Bytes) return a.Bytes > b.Bytes;
    return a.ID < b.ID;
  });

  scanID = result.ScanID;
  scanRoot = root;
  scanRootInfo = std::move(*rootIdentity);
  targets = std::move(plan);
  return result;
}

}  // namespace dravik
