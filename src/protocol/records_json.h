#pragma once

// The members of every record the engine and a front end exchange, each
// written once: these tables drive the engine's reading of requests and
// writing of answers, and a front end's writing of requests and reading of
// answers (wire/json_record.h). A member added here reaches both ends.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "domain/category.h"
#include "domain/record_names.h"
#include "domain/records.h"
#include "domain/safety.h"
#include "wire/json_record.h"

namespace dravik {

// Every member a request line may carry, each read whatever the action, so a
// member of the wrong type refuses the line whichever action it names.
struct RequestLine {
  std::string action;
  bool progress = false;  // for "scan" and "clean"; read whatever the action
  ScanRequest scan;
  RulesRequest rules;
  CleanRequest clean;
  SuggestRequest suggest;
  KeepRequest keep;

  bool operator==(const RequestLine&) const = default;
};

// An action: its name and the member of a line that holds its request.
template <class Typed>
struct RequestAction {
  std::string_view name;
  Typed RequestLine::*request;
};

// Every action, in the order a request line's members are matched. Action
// names match exactly: "Scan" names no operation.
inline constexpr std::tuple requestActions = {
    RequestAction<ScanRequest>{"scan", &RequestLine::scan},
    RequestAction<RulesRequest>{"rules", &RequestLine::rules},
    RequestAction<CleanRequest>{"clean", &RequestLine::clean},
    RequestAction<SuggestRequest>{"suggest", &RequestLine::suggest},
    RequestAction<KeepRequest>{"keep", &RequestLine::keep},
};

// One line the engine writes: a response has "ok" and its result or its
// error; a progress line has only "progress". The engine fills it with what it
// writes; a front end reads the result and the progress later, once it knows
// what they are (JsonValueRef).
template <class Result, class Progress>
struct OutputLine {
  std::optional<bool> ok;
  Result result{};
  std::string error;
  Progress progress{};
};

constexpr const auto& jsonWords(JsonOf<Category>) {
  return categoryNames;
}
constexpr const auto& jsonWords(JsonOf<Safety>) {
  return safetyNames;
}
constexpr const auto& jsonWords(JsonOf<ItemKind>) {
  return itemKindNames;
}
constexpr const auto& jsonWords(JsonOf<LockReason>) {
  return lockReasonNames;
}
constexpr const auto& jsonWords(JsonOf<RulesState>) {
  return rulesStateNames;
}

// Requests. A front end leaves out what is empty, which reads as absent.

constexpr auto jsonMembers(JsonOf<ScanRequest>) {
  return std::tuple{
      jsonMember("root", &ScanRequest::root, Omit::whenEmpty),
      jsonMember("exclude", &ScanRequest::exclude, Omit::whenEmpty),
  };
}

constexpr auto jsonMembers(JsonOf<RulesRequest>) {
  return std::tuple{jsonMember("force", &RulesRequest::force, Omit::whenEmpty)};
}

constexpr auto jsonMembers(JsonOf<CleanRequest>) {
  return std::tuple{
      jsonMember("scanId", &CleanRequest::scanId, Omit::whenEmpty),
      jsonMember("ids", &CleanRequest::ids),
      jsonMember("entries", &CleanRequest::entries, Omit::whenEmpty),
  };
}

constexpr auto jsonMembers(JsonOf<SuggestRequest>) {
  return std::tuple{
      jsonMember("app", &SuggestRequest::app, Omit::whenEmpty),
      jsonMember("id", &SuggestRequest::id, Omit::whenEmpty),
      jsonMember("osVersion", &SuggestRequest::osVersion, Omit::whenEmpty),
      jsonMember("folder", &SuggestRequest::folder, Omit::whenEmpty),
      jsonMember("bytes", &SuggestRequest::bytes),
  };
}

constexpr auto jsonMembers(JsonOf<KeepRequest>) {
  return std::tuple{
      jsonMember("path", &KeepRequest::path, Omit::whenEmpty),
      jsonMember("keep", &KeepRequest::keep),
  };
}

// "progress" is the line's, not the scan's or the clean's: one member asks
// for it, whichever action can give it.
constexpr auto jsonMembers(JsonOf<RequestLine>) {
  return std::tuple{
      jsonMember("action", &RequestLine::action),
      jsonInline(&RequestLine::scan),
      jsonInline(&RequestLine::rules),
      jsonInline(&RequestLine::clean),
      jsonInline(&RequestLine::suggest),
      jsonInline(&RequestLine::keep),
      jsonMember("progress", &RequestLine::progress, Omit::whenEmpty),
  };
}

// Answers.

template <class Result, class Progress>
constexpr auto jsonMembers(JsonOf<OutputLine<Result, Progress>>) {
  using Line = OutputLine<Result, Progress>;
  return std::tuple{
      jsonMember("ok", &Line::ok),
      jsonMember("result", &Line::result),
      jsonMember("error", &Line::error, Omit::whenEmpty),
      jsonMember("progress", &Line::progress),
  };
}

constexpr auto jsonMembers(JsonOf<Node>) {
  return std::tuple{
      jsonMember("name", &Node::name),
      jsonMember("path", &Node::path),
      jsonMember("category", &Node::category),
      jsonMember("bytes", &Node::bytes),
      jsonMember("known", &Node::known),
      jsonMember("children", &Node::children),
      jsonMember("diskBytes", &Node::diskBytes, Omit::whenEmpty),
  };
}

constexpr auto jsonMembers(JsonOf<Entry>) {
  return std::tuple{
      jsonMember("name", &Entry::name),
      jsonMember("path", &Entry::path),
      jsonMember("bytes", &Entry::bytes),
      jsonMember("sharedBytes", &Entry::sharedBytes, Omit::whenEmpty),
      jsonMember("diskBytes", &Entry::diskBytes, Omit::whenEmpty),
      jsonMember("sharedDiskBytes", &Entry::sharedDiskBytes, Omit::whenEmpty),
  };
}

constexpr auto jsonMembers(JsonOf<LockedBy>) {
  return std::tuple{jsonMember("reason", &LockedBy::reason), jsonMember("path", &LockedBy::path)};
}

constexpr auto jsonMembers(JsonOf<Item>) {
  return std::tuple{
      jsonMember("id", &Item::id),
      jsonMember("title", &Item::title),
      jsonMember("note", &Item::note),
      jsonMember("category", &Item::category),
      jsonMember("safety", &Item::safety),
      jsonMember("kind", &Item::kind),
      jsonMember("bytes", &Item::bytes),
      jsonMember("entries", &Item::entries),
      jsonMember("cleanable", &Item::cleanable),
      jsonMember("modified", &Item::modified),
      jsonMember("sharedBytes", &Item::sharedBytes, Omit::whenEmpty),
      jsonMember("lockedBy", &Item::lockedBy),
      jsonMember("diskBytes", &Item::diskBytes, Omit::whenEmpty),
      jsonMember("sharedDiskBytes", &Item::sharedDiskBytes, Omit::whenEmpty),
  };
}

constexpr auto jsonMembers(JsonOf<SharedBetween>) {
  return std::tuple{jsonMember("paths", &SharedBetween::paths),
                    jsonMember("bytes", &SharedBetween::bytes),
                    jsonMember("diskBytes", &SharedBetween::diskBytes, Omit::whenEmpty)};
}

constexpr auto jsonMembers(JsonOf<ScanResult>) {
  return std::tuple{
      jsonMember("scanId", &ScanResult::scanId),
      jsonMember("root", &ScanResult::root),
      jsonMember("items", &ScanResult::items),
      jsonMember("totalBytes", &ScanResult::totalBytes),
      jsonMember("freeBytes", &ScanResult::freeBytes),
      jsonMember("scannedBytes", &ScanResult::scannedBytes),
      jsonMember("skipped", &ScanResult::skipped),
      jsonMember("rulesVersion", &ScanResult::rulesVersion),
      jsonMember("keptBytes", &ScanResult::keptBytes, Omit::whenEmpty),
      jsonMember("keptDiskBytes", &ScanResult::keptDiskBytes, Omit::whenEmpty),
      jsonMember("keptItems", &ScanResult::keptItems, Omit::whenEmpty),
      jsonMember("trashBytes", &ScanResult::trashBytes),
      jsonMember("sharedBetween", &ScanResult::sharedBetween, Omit::whenEmpty),
      jsonMember("scannedDiskBytes", &ScanResult::scannedDiskBytes, Omit::whenEmpty),
      jsonMember("links", &ScanResult::links, Omit::whenEmpty),
      jsonMember("excluded", &ScanResult::excluded, Omit::whenEmpty),
  };
}

constexpr auto jsonMembers(JsonOf<CleanupFailure>) {
  return std::tuple{jsonMember("path", &CleanupFailure::path),
                    jsonMember("error", &CleanupFailure::error)};
}

constexpr auto jsonMembers(JsonOf<CleanupResult>) {
  return std::tuple{jsonMember("moved", &CleanupResult::moved),
                    jsonMember("failed", &CleanupResult::failed),
                    jsonMember("freeBytes", &CleanupResult::freeBytes)};
}

constexpr auto jsonMembers(JsonOf<RulesStatus>) {
  return std::tuple{jsonMember("version", &RulesStatus::version),
                    jsonMember("status", &RulesStatus::state)};
}

constexpr auto jsonMembers(JsonOf<SuggestionReceipt>) {
  return std::tuple{jsonMember("id", &SuggestionReceipt::id)};
}

constexpr auto jsonMembers(JsonOf<KeepResult>) {
  return std::tuple{jsonMember("kept", &KeepResult::kept)};
}

constexpr auto jsonMembers(JsonOf<ScanProgress>) {
  return std::tuple{
      jsonMember("folders", &ScanProgress::folders),
      jsonMember("files", &ScanProgress::files),
      jsonMember("bytes", &ScanProgress::bytes),
      jsonMember("path", &ScanProgress::path),
      jsonMember("items", &ScanProgress::items, Omit::whenEmpty),
      jsonMember("itemBytes", &ScanProgress::itemBytes, Omit::whenEmpty),
  };
}

constexpr auto jsonMembers(JsonOf<CleanProgress>) {
  return std::tuple{
      jsonMember("done", &CleanProgress::done),
      jsonMember("of", &CleanProgress::of),
      jsonMember("path", &CleanProgress::path),
  };
}

// A field added to a record without its line above stops the build here, so
// nothing the engine holds is left off the wire at both ends. A scan's and a
// clean's "progress" is the request line's member.
static_assert(json_record::listsEveryField<ScanRequest, 1>);
static_assert(json_record::listsEveryField<RulesRequest>);
static_assert(json_record::listsEveryField<CleanRequest, 1>);
static_assert(json_record::listsEveryField<SuggestRequest>);
static_assert(json_record::listsEveryField<KeepRequest>);
static_assert(json_record::listsEveryField<RequestLine>);
static_assert(json_record::listsEveryField<OutputLine<std::monostate, std::monostate>>);
static_assert(json_record::listsEveryField<Node>);
static_assert(json_record::listsEveryField<Entry>);
static_assert(json_record::listsEveryField<LockedBy>);
static_assert(json_record::listsEveryField<Item>);
static_assert(json_record::listsEveryField<SharedBetween>);
static_assert(json_record::listsEveryField<ScanResult>);
static_assert(json_record::listsEveryField<CleanupFailure>);
static_assert(json_record::listsEveryField<CleanupResult>);
static_assert(json_record::listsEveryField<RulesStatus>);
static_assert(json_record::listsEveryField<SuggestionReceipt>);
static_assert(json_record::listsEveryField<KeepResult>);
static_assert(json_record::listsEveryField<ScanProgress>);
static_assert(json_record::listsEveryField<CleanProgress>);

}  // namespace dravik
