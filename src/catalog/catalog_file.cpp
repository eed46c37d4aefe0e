#include "catalog/catalog_file.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "base/ascii.h"
#include "base/quote.h"
#include "base/unicode.h"
#include "paths/path_rules.h"
#include "paths/user_paths.h"
#include "wire/json_decode.h"
#include "wire/json_document.h"

namespace dravik {
namespace {

// A rule with its words as the document writes them, before they are checked.
struct WrittenRule {
  std::string id;
  std::string title;
  std::string category;
  std::string note;
  std::string safety;
  // Platform word, exactly as written, to that platform's paths.
  std::map<std::string, std::vector<RulePath>> desktop;
  // The same for the paths with a "*", which older engines do not read.
  std::map<std::string, std::vector<RulePath>> desktopPatterns;
};

// The two rule lists of a document, as written.
struct WrittenRules {
  std::vector<WrittenRule> locations;
  std::vector<WrittenRule> desktopLocations;
};

std::unexpected<Error> listTypeError(const JsonNode& node) {
  return fail(std::string("json: cannot read ") + jsonTypeName(node.type) + " as list");
}

// null leaves the list absent (and empty); a list replaces what was there.
template <class T, class DecodeItem>
Status decodeList(const JsonDocument& doc, uint32_t id, std::vector<T>& out, bool& present,
                  DecodeItem&& decodeItem) {
  const JsonNode& node = doc.node(id);
  if (node.type == JsonType::null) {
    out.clear();
    present = false;
    return {};
  }
  if (node.type != JsonType::array) return listTypeError(node);
  // Items gather in a local list that replaces `out` only after the last one succeeds, so a failed
  // decode leaves `out` and `present` as they were.
  std::vector<T> list;
  Status status;
  doc.forEachChild(id, [&](uint32_t element) {
    // The callback has no way to end the walk, so after a failure it skips the remaining elements
    // and keeps the first error.
    if (!status) return;
    T item{};
    status = decodeItem(element, item);
    if (status) list.push_back(std::move(item));
  });
  TRY(status);
  out = std::move(list);
  present = true;
  return {};
}

// For members where null and an empty list mean the same, so the caller needs no `present` flag.
template <class T, class DecodeItem>
Status decodeList(const JsonDocument& doc, uint32_t id, std::vector<T>& out,
                  DecodeItem&& decodeItem) {
  bool present = false;
  return decodeList(doc, id, out, present, std::forward<DecodeItem>(decodeItem));
}

Status decodeRuleVariable(const JsonDocument& doc, uint32_t id, RuleVariable& out) {
  const JsonField fields[] = {{"name", out.name}, {"path", out.path}};
  return decodeFields(doc, id, fields);
}

Status decodeRulePath(const JsonDocument& doc, uint32_t id, RulePath& out) {
  const auto variables = [&out](const JsonDocument& doc, uint32_t value) {
    return decodeList(doc, value, out.variables, [&](uint32_t element, RuleVariable& variable) {
      return decodeRuleVariable(doc, element, variable);
    });
  };
  const JsonField fields[] = {{"root", out.root},
                              {"path", out.path},
                              {"detectOnly", out.detectOnly},
                              {"variables", variables}};
  return decodeFields(doc, id, fields);
}

// Keys are taken exactly as written; a later key replaces an earlier equal one.
Status decodeDesktop(const JsonDocument& doc, uint32_t id,
                     std::map<std::string, std::vector<RulePath>>& out) {
  // Like decodeList, builds the result aside and hands it over only on success; null clears the
  // map.
  const JsonNode& node = doc.node(id);
  if (node.type == JsonType::null) {
    out.clear();
    return {};
  }
  if (node.type != JsonType::object) {
    return fail(std::string("json: cannot read ") + jsonTypeName(node.type) + " as object");
  }
  std::map<std::string, std::vector<RulePath>> map;
  Status status;
  doc.forEachChild(id, [&](uint32_t member) {
    if (!status) return;
    std::vector<RulePath> paths;
    // A null path list decodes as empty, yet its key still enters the map. checkedRule then
    // refuses the rule for its number of paths, so `"windows": null` is an error and not the same
    // as leaving the key out.
    status = decodeList(doc, member, paths, [&](uint32_t element, RulePath& path) {
      return decodeRulePath(doc, element, path);
    });
    if (status) map[doc.node(member).key] = std::move(paths);
  });
  TRY(status);
  out = std::move(map);
  return {};
}

Status decodeRule(const JsonDocument& doc, uint32_t id, WrittenRule& out) {
  const auto desktop = [&out](const JsonDocument& doc, uint32_t value) {
    return decodeDesktop(doc, value, out.desktop);
  };
  const auto desktopPatterns = [&out](const JsonDocument& doc, uint32_t value) {
    return decodeDesktop(doc, value, out.desktopPatterns);
  };
  const JsonField fields[] = {{"id", out.id},
                              {"title", out.title},
                              {"category", out.category},
                              {"note", out.note},
                              {"safety", out.safety},
                              {"desktop", desktop},
                              {"desktopPatterns", desktopPatterns}};
  return decodeFields(doc, id, fields);
}

Status decodeMarker(const JsonDocument& doc, uint32_t id, Marker& out) {
  const JsonField fields[] = {{"file", out.file}, {"tool", out.tool}};
  return decodeFields(doc, id, fields);
}

// A member holding a list whose elements `decodeItem` reads.
template <class T, class DecodeItem>
JsonField::Decode listOf(std::vector<T>& out, DecodeItem decodeItem) {
  // `out` is held by reference and `decodeItem` by value, so the returned decoder must not outlive
  // the list it fills. The callers keep it in a field table that ends with the same function.
  return [&out, decodeItem](const JsonDocument& doc, uint32_t value) {
    return decodeList(doc, value, out,
                      [&](uint32_t element, T& item) { return decodeItem(doc, element, item); });
  };
}

Status decodeArtifact(const JsonDocument& doc, uint32_t id, ArtifactFolder& out) {
  const JsonField fields[] = {{"name", out.name},
                              {"marker", out.marker},
                              {"ownFiles", listOf(out.ownFiles, decodeText)},
                              {"holdsPackages", out.holdsPackages},
                              {"note", out.note},
                              {"onlyFolders", out.onlyFolders}};
  return decodeFields(doc, id, fields);
}

Status decodeStack(const JsonDocument& doc, uint32_t id, ProjectStack& out) {
  const JsonField fields[] = {
      {"name", out.name},
      {"buildFiles", listOf(out.buildFiles, decodeText)},
      {"artifacts", listOf(out.artifacts, decodeArtifact)},
      {"artifactPatterns", listOf(out.artifactPatterns, decodeArtifact)},
      {"buildTreeFiles", listOf(out.buildTreeFiles, decodeText)},
      {"buildTreeFolders", listOf(out.buildTreeFolders, decodeText)},
      {"writtenByBuilds", out.writtenByBuilds},
  };
  return decodeFields(doc, id, fields);
}

// null leaves the stacks absent, so the built-in ones apply.
Status decodeStacks(const JsonDocument& doc, uint32_t id,
                    std::optional<std::vector<ProjectStack>>& out) {
  // `present` keeps null and [] apart: null resets `out`, so the built-in stacks apply, while []
  // stores an empty vector, which validateStacks later refuses.
  std::vector<ProjectStack> stacks;
  bool present = false;
  TRY(decodeList(doc, id, stacks, present, [&](uint32_t element, ProjectStack& stack) {
    return decodeStack(doc, element, stack);
  }));
  if (present) {
    out = std::move(stacks);
  } else {
    out.reset();
  }
  return {};
}

// The document as decoded, its rules as written, and whether "locations" held a list.
Status decodeCatalog(std::string_view data, CatalogFile& out, WrittenRules& rules,
                     bool& hasLocations) {
  // The decoders registered below write into `out`, `rules` and `hasLocations` while decodeFields
  // runs, so after a failure these may be partly filled. parseCatalog drops them all in that case.
  TRY_ASSIGN(const JsonDocument doc, JsonDocument::parse(data));
  const auto locations = [&](const JsonDocument& doc, uint32_t value) {
    return decodeList(
        doc, value, rules.locations, hasLocations,
        [&](uint32_t element, WrittenRule& rule) { return decodeRule(doc, element, rule); });
  };
  const auto projects = [&out](const JsonDocument& doc, uint32_t value) {
    return decodeStacks(doc, value, out.projects);
  };
  const JsonField fields[] = {
      {"schema", out.schema},
      {"version", out.version},
      {"locations", locations},
      {"desktopLocations", listOf(rules.desktopLocations, decodeRule)},
      {"aiMarkers", listOf(out.aiMarkers, decodeMarker)},
      {"projects", projects},
  };
  return decodeFields(doc, JsonDocument::rootId, fields);
}

// A platform without an entry in the table allows no root at all, so its rules fail instead of
// passing unchecked.
bool allowedRoot(Platform platform, const std::string& root) {
  const auto& table = rootNames();
  const auto names = table.find(platform);
  if (names == table.end()) return false;
  for (const auto& name : names->second) {
    if (name == root) return true;
  }
  return false;
}

// An environment variable's name as shells and the system write one.
bool validVariableName(std::string_view name) {
  if (name.empty() || name.size() > maxVariableNameBytes) return false;
  if (!ascii::isAlpha(name[0]) && name[0] != '_') return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return ascii::isAlpha(c) || ascii::isDigit(c) || c == '_'; });
}

// A path of "desktop" names one place; one of "desktopPatterns" holds one "*"
// in its path and in the path of each of its variables, so that whichever
// start applies, the name with the "*" is matched.
bool validPath(Platform platform, const RulePath& path, bool pattern) {
  const auto acceptable = [pattern](const std::string& text) {
    return pattern ? portablePattern(text) : portableRelative(text);
  };
  if (!allowedRoot(platform, path.root) || !acceptable(path.path)) return false;
  if (path.variables.size() > maxRuleVariables) return false;
  for (const RuleVariable& variable : path.variables) {
    if (!validVariableName(variable.name)) return false;
    if ((pattern || !variable.path.empty()) && !acceptable(variable.path)) return false;
  }
  return true;
}

// The rule with its words turned into values. A rule without paths applies
// nowhere, so its words are not checked: one that names nothing leaves the
// default. `seen` holds the ids of the checked rules before it.
Result<CatalogRule> checkedRule(WrittenRule written, std::unordered_set<std::string>& seen) {
  CatalogRule rule;
  rule.category = parseCategory(written.category).value_or(Category::other);
  rule.safety = parseSafety(written.safety).value_or(Safety::review);
  rule.id = std::move(written.id);
  rule.title = std::move(written.title);
  rule.note = std::move(written.note);
  if (written.desktop.empty() && written.desktopPatterns.empty()) return rule;

  if (!isRuleId(rule.id) || seen.contains(rule.id) || trimSpace(rule.title).empty() ||
      !parseCategory(written.category) || !parseSafety(written.safety)) {
    return fail("invalid desktop rule " + quote(rule.id));
  }
  seen.insert(rule.id);
  // In the order the words sort, so the first fault named is the same whatever
  // order the document gives them; the patterns follow a platform's plain paths.
  std::map<std::string, std::pair<std::vector<RulePath>*, std::vector<RulePath>*>> platforms;
  for (auto& [word, paths] : written.desktop) platforms[word].first = &paths;
  for (auto& [word, paths] : written.desktopPatterns) platforms[word].second = &paths;
  for (auto& [word, lists] : platforms) {
    const auto [plain, patterns] = lists;
    const size_t count = (plain ? plain->size() : 0) + (patterns ? patterns->size() : 0);
    if ((plain && plain->empty()) || (patterns && patterns->empty()) || count > maxRulePaths) {
      return fail("invalid number of " + word + " paths for " + quote(rule.id));
    }
    const std::optional<Platform> platform = parsePlatform(word);
    if (!platform) return fail("invalid " + word + " path for " + quote(rule.id));
    std::vector<RulePath>& all = rule.desktop[*platform];
    for (auto [list, pattern] : {std::pair{plain, false}, std::pair{patterns, true}}) {
      if (list == nullptr) continue;
      for (RulePath& path : *list) {
        if (!validPath(*platform, path, pattern)) {
          return fail("invalid " + word + " path for " + quote(rule.id));
        }
        all.push_back(std::move(path));
      }
    }
  }
  return rule;
}

// One name that is portable on every platform: no separator, nothing Windows
// would refuse or trim.
bool portableName(std::string_view name) {
  return portableRelative(name) && name.find('/') == std::string_view::npos;
}

// How an artefact entry names its folder.
enum class ArtifactName : uint8_t { exact, pattern };

// An exact name, or "*.ext" for names with that ending.
bool validNameOrEnding(std::string_view name) {
  if (name.starts_with("*.")) return portableName(name.substr(2));
  return portableName(name);
}

// An exact name, "*.ext", or "folder/file".
bool validBuildFile(std::string_view file) {
  // Only the part after "*." is tested as a name: "*.sln" checks "sln", which may not contain a
  // slash.
  if (file.starts_with("*.")) return portableName(file.substr(2));
  // The cut is at the first slash and the rest must be a single name, so "a/b" passes the split
  // while "a/b/c" fails on "b/c".
  const size_t slash = file.find('/');
  if (slash == std::string_view::npos) return portableName(file);
  return portableName(file.substr(0, slash)) && portableName(file.substr(slash + 1));
}

// An artefact is moved as a whole, so it must never be a private folder; a
// pattern's prefix is held to the same rules as a name.
bool validArtifact(const ArtifactFolder& artifact, ArtifactName kind) {
  std::string_view name = artifact.name;
  if (kind == ArtifactName::pattern) {
    // A pattern must end in "*", which is cut off before the shared tests: "cmake-build-*" is
    // checked as "cmake-build-".
    if (!name.ends_with('*')) return false;
    name.remove_suffix(1);
  }
  // By now a pattern has lost its final star, so any star still found is misplaced. This refuses
  // "a*b*" as a pattern and "build*" as an exact name.
  if (!portableName(name) || isPrivate(name) || name.find('*') != std::string_view::npos) {
    return false;
  }
  if (!artifact.marker.empty() && !portableName(artifact.marker)) return false;
  if (artifact.ownFiles.size() > maxStackBuildFiles) return false;
  for (const std::string& file : artifact.ownFiles) {
    if (!validBuildFile(file)) return false;
  }
  return true;
}

Status validateArtifacts(const std::vector<ArtifactFolder>& artifacts, ArtifactName kind,
                         const std::string& stackName) {
  // An empty list is fine here; validateStacks makes sure that the stack has at least one
  // artefact, pattern or build tree file.
  if (artifacts.size() > maxStackArtifacts) {
    return fail("invalid number of artifact folders for project stack " + stackName);
  }
  // Names must be unique within one list. Exact names and patterns are checked in separate calls,
  // each with its own set. `stackName` arrives already quoted for the messages.
  std::unordered_set<std::string> folders;
  for (const ArtifactFolder& artifact : artifacts) {
    if (!validArtifact(artifact, kind) || !folders.insert(artifact.name).second) {
      return fail("invalid artifact folder " + quote(artifact.name) + " for project stack " +
                  stackName);
    }
  }
  return {};
}

Status validateStacks(const std::vector<ProjectStack>& stacks) {
  if (stacks.empty() || stacks.size() > maxProjectStacks) {
    return fail("invalid number of project stacks");
  }
  std::unordered_set<std::string> names;
  for (const ProjectStack& stack : stacks) {
    const std::string name = quote(stack.name);
    if (trimSpace(stack.name).empty() || stack.name.size() > maxStackNameBytes ||
        !names.insert(stack.name).second) {
      return fail("invalid project stack " + name);
    }
    if (stack.buildFiles.empty() || stack.buildFiles.size() > maxStackBuildFiles) {
      return fail("invalid number of build files for project stack " + name);
    }
    for (const std::string& file : stack.buildFiles) {
      if (!validBuildFile(file)) {
        return fail("invalid build file " + quote(file) + " for project stack " + name);
      }
    }
    if (stack.artifacts.empty() && stack.artifactPatterns.empty() && stack.buildTreeFiles.empty() &&
        stack.buildTreeFolders.empty()) {
      return fail("invalid number of artifact folders for project stack " + name);
    }
    TRY(validateArtifacts(stack.artifacts, ArtifactName::exact, name));
    TRY(validateArtifacts(stack.artifactPatterns, ArtifactName::pattern, name));
    if (stack.buildTreeFiles.size() > maxStackBuildFiles) {
      return fail("invalid number of build tree files for project stack " + name);
    }
    for (const std::string& file : stack.buildTreeFiles) {
      if (!portableName(file)) {
        return fail("invalid build tree file " + quote(file) + " for project stack " + name);
      }
    }
    if (stack.buildTreeFolders.size() > maxStackBuildFiles) {
      return fail("invalid number of build tree folders for project stack " + name);
    }
    for (const std::string& folder : stack.buildTreeFolders) {
      if (!validNameOrEnding(folder)) {
        return fail("invalid build tree folder " + quote(folder) + " for project stack " + name);
      }
    }
  }
  return {};
}

}  // namespace

const std::vector<ProjectStack>& builtInProjectStacks() {
  static const std::vector<ProjectStack> stacks = {
      // Packages bring their build files: a package.json at every level of
      // node_modules, one in Vite's pre-bundled dependencies, pyproject.toml
      // files among a virtual environment's packages, the Cargo.toml of each
      // crate "cargo package" makes in target, the package.json files of
      // Kotlin/JS builds in Gradle's build.
      {"Node.js",
       {"package.json"},
       {{".next", "", {}, true},
        {".nuxt", ""},
        {".parcel-cache", ""},
        {".svelte-kit", ""},
        {".turbo", ""},
        {".vite", "", {}, true},
        {"node_modules", "", {}, true}}},
      // Cargo tags every target folder it makes, so one it did not make is left alone.
      {"Rust", {"Cargo.toml"}, {{"target", "CACHEDIR.TAG", {}, true}}},
      {"Python",
       {"pyproject.toml", "requirements.txt", "Pipfile"},
       {{".venv", "pyvenv.cfg", {}, true}, {"venv", "pyvenv.cfg", {}, true}}},
      {"Maven", {"pom.xml"}, {{"target", ""}}},
      {"Gradle",
       {"build.gradle", "build.gradle.kts", "settings.gradle", "settings.gradle.kts"},
       {{"build", "", {}, true}, {".gradle", ""}}},
  };
  return stacks;
}

const std::vector<ProjectStack>& CatalogFile::projectStacks() const {
  // The reference points into this object when the document names stacks, so it must not outlive
  // the CatalogFile.
  return projects ? *projects : builtInProjectStacks();
}

const std::regex& ruleId() {
  // Compiling a regular expression is costly, so it is done once and shared by later calls.
  static const std::regex pattern("^[a-z0-9][a-z0-9-]{0,79}$");
  return pattern;
}

bool isRuleId(std::string_view id) {
  // The length test first keeps the regular-expression engine off long input.
  if (id.empty() || id.size() > maxRuleIdBytes) return false;
  return std::regex_match(id.begin(), id.end(), ruleId());
}

Result<CatalogFile> parseCatalog(std::string_view data) {
  // The size is tested before any parsing, so an oversized document costs no decoding work.
  if (static_cast<int64_t>(data.size()) > catalogSizeLimit) {
    return fail("catalogue exceeds its size limit");
  }
  CatalogFile catalog;
  WrittenRules written;
  bool hasLocations = false;
  TRY(decodeCatalog(data, catalog, written, hasLocations));
  // `schema` and `version` start at 0, so a document that leaves either out fails here.
  // "locations" must be a list, though [] will do; null or no member leaves `hasLocations` false.
  if (catalog.schema != catalogSchema || catalog.version <= 0 || !hasLocations) {
    return fail("unsupported catalogue schema or version");
  }
  std::unordered_set<std::string> seen;
  // "locations" is checked in full before "desktopLocations", so when both use an id, the rule in
  // the second list is the one refused.
  for (auto [from, to] : {std::pair{&written.locations, &catalog.locations},
                          std::pair{&written.desktopLocations, &catalog.desktopLocations}}) {
    for (WrittenRule& rule : *from) {
      TRY_ASSIGN(CatalogRule checked, checkedRule(std::move(rule), seen));
      to->push_back(std::move(checked));
    }
  }
  if (catalog.projects) TRY(validateStacks(*catalog.projects));
  return catalog;
}

std::vector<CatalogRule> CatalogFile::rulesFor(Platform platform) const {
  std::vector<CatalogRule> rules;
  for (const auto* list : {&locations, &desktopLocations}) {
    for (const CatalogRule& rule : *list) {
      const auto paths = rule.desktop.find(platform);
      // Matching rules are copied, so the result does not depend on the catalogue staying alive.
      // Each copy keeps its paths for other platforms too.
      if (paths != rule.desktop.end() && !paths->second.empty()) rules.push_back(rule);
    }
  }
  return rules;
}

}  // namespace dravik
