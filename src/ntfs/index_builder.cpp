#include "ntfs/index_builder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "base/unix_time.h"
#include "ntfs/parallel.h"
#include "ntfs/release.h"
#include "ntfs/reparse.h"
#include "platform/freed_memory.h"

namespace dravik::ntfs {
namespace {

// Interix files (how ntfs-3g and old Unix subsystems store links and
// devices): a system file whose data starts with one of these.
constexpr char interixLink[8] = {'I', 'n', 't', 'x', 'L', 'N', 'K', 1};
constexpr char interixCharDevice[8] = {'I', 'n', 't', 'x', 'C', 'H', 'R', 0};
constexpr char interixBlockDevice[8] = {'I', 'n', 't', 'x', 'B', 'L', 'K', 0};
// The longest Interix link: a header and 4,096 UTF-16 units of target.
constexpr int64_t maxInterixBytes = 8 + 2 * 4096;
// The join's rounds: more hold less memory at once, but each costs a pass of
// the runtime over what it holds (on the bench volume, eight held 0.5 MiB
// less than four and took 2 ms longer).
constexpr size_t joinRounds = 4;

Kind interixKind(Bytes head) {
  if (head.size() < 8) return Kind::file;
  if (std::memcmp(head.data(), interixLink, 8) == 0) return Kind::link;
  if (std::memcmp(head.data(), interixCharDevice, 8) == 0 ||
      std::memcmp(head.data(), interixBlockDevice, 8) == 0) {
    return Kind::other;
  }
  return Kind::file;
}

int64_t streamDiskBytes(const StreamSizes& sizes) {
  if (!sizes.present) return 0;
  return sizes.resident ? VolumeIndex::residentDiskBytes(sizes.size) : sizes.allocated;
}

void addNames(uint32_t owner, const FileRecord& record, IndexPart& part) {
  for (const FileName& name : record.names) {
    // A DOS name is the 8.3 twin of the Win32 name beside it.
    if (name.nameSpace == nameSpaceDos) continue;
    Name entry;
    entry.owner = owner;
    entry.parent = static_cast<uint32_t>(std::min<uint64_t>(recordOf(name.parent), noOwner));
    entry.parentSequence = sequenceOf(name.parent);
    entry.text = static_cast<uint32_t>(part.text.size());
    appendUtf16(part.text, name.name);
    entry.size = static_cast<uint16_t>(part.text.size() - entry.text);
    part.names.push_back(entry);
  }
}

uint32_t reparseTagOf(const FileRecord& record) {
  if (!record.hasReparsePoint) return 0;
  if (record.reparseTag != 0) return record.reparseTag;
  // A reparse point kept in clusters: its tag is copied into every name.
  for (const FileName& name : record.names) {
    if (name.reparseTag != 0) return name.reparseTag;
  }
  return 0;
}

}  // namespace

void VolumeIndex::Builder::absorb(uint32_t number, const FileRecord& record, uint64_t clusters,
                                  IndexPart& part, RecordInfo& info) {
  if (!record.inUse()) return;
  part.counts.namedStreams += static_cast<uint64_t>(record.namedStreams);
  if (record.base != 0) {
    Extension extension;
    extension.record = number;
    extension.sequence = record.sequence;
    extension.base = record.base;
    extension.nameBegin = static_cast<uint32_t>(part.names.size());
    addNames(number, record, part);
    extension.nameEnd = static_cast<uint32_t>(part.names.size());
    if (record.data.present) {
      extension.hasData = true;
      extension.residentData = record.data.resident;
      extension.bytes = record.data.size;
      extension.diskBytes = streamDiskBytes(record.data);
    }
    extension.wofDiskBytes = streamDiskBytes(record.wof);
    extension.hasReparsePoint = record.hasReparsePoint;
    extension.reparseTag = reparseTagOf(record);
    part.extensions.push_back(extension);
    return;
  }
  ++part.counts.inUse;
  info.sequence = record.sequence;
  info.attributes = record.attributes;
  info.modifiedNs = epochNanosecondsOfFileTime(record.modifiedTime);
  addNames(number, record, part);
  if (record.data.present) {
    info.bytes = record.data.size;
    info.diskBytes = streamDiskBytes(record.data);
    if (record.data.resident) info.flags |= recordResident;
  }
  info.diskBytes += streamDiskBytes(record.wof);
  if (record.hasAttributeList) {
    info.flags |= recordHasList;
    ++part.counts.attributeLists;
    if (record.attributeListResident) {
      std::vector<ListEntry> entries;
      if (parseAttributeList(record.attributeList, entries)) {
        for (const ListEntry& entry : entries) {
          if (recordOf(entry.segment) != number) part.listed.push_back({number, entry.segment});
        }
      } else {
        ++part.counts.malformed;
      }
    } else {
      ++part.counts.nonResidentLists;
      StreamToRead list{number, static_cast<uint64_t>(record.attributeListBytes), {}};
      if (record.attributeListBytes >= 0 &&
          static_cast<uint64_t>(record.attributeListBytes) <= maxAttributeListBytes &&
          decodeRuns(record.attributeListExtent, clusters, list.runs)) {
        part.lists.push_back(std::move(list));
      } else {
        ++part.counts.malformed;
      }
    }
  }
  const uint32_t tag = reparseTagOf(record);
  if (record.hasReparsePoint) part.reparseTags.emplace_back(number, tag);
  info.kind = kindOf(record.isFolder(), record.hasReparsePoint, tag);
  // Interix links: system files without a reparse point, told by their data.
  if (info.kind == Kind::file && !record.hasReparsePoint &&
      (record.attributes & fileAttributeSystem) != 0 && record.data.present) {
    if (record.data.resident) {
      info.kind = interixKind(record.data.head);
    } else if (record.data.size >= 8 && record.data.size <= maxInterixBytes &&
               !record.dataExtents.empty()) {
      StreamToRead head{number, 8, {}};
      const auto first = std::find_if(record.dataExtents.begin(), record.dataExtents.end(),
                                      [](const Extent& e) { return e.lowestVcn == 0; });
      if (first != record.dataExtents.end() && decodeRuns(*first, clusters, head.runs)) {
        info.flags |= recordInterixCandidate;
        part.interix.push_back(std::move(head));
      }
    }
  }
}

void VolumeIndex::Builder::markStretches(IndexPart& part, uint32_t recordCount) {
  part.stretches.clear();
  for (const Name& name : part.names) {
    const uint32_t folder = std::min(name.parent, recordCount);
    if (part.stretches.empty() || part.stretches.back().folder != folder) {
      part.stretches.push_back({folder, 0, 0});
    }
    ++part.stretches.back().count;
  }
}

bool VolumeIndex::Builder::join(std::vector<IndexPart>& parts, size_t threads) {
  uint64_t nameCount = 0;
  for (const IndexPart& part : parts) nameCount += part.names.size();
  uint64_t textBytes = index.text_.size();
  std::vector<uint32_t> textBases;
  textBases.reserve(parts.size());
  for (const IndexPart& part : parts) {
    textBases.push_back(static_cast<uint32_t>(std::min<uint64_t>(textBytes, 0xFFFFFFFF)));
    textBytes += part.text.size();
  }
  if (!index.names_.empty() || nameCount > 0xFFFFFFFEull || textBytes > 0xFFFFFFFFull) {
    return false;
  }
  // The names go straight to their folder's stretch (names of no record
  // last), so that the one copy the join makes also orders them. A part's
  // names come in runs of one folder (a folder's files are mostly recorded
  // together): only the runs are placed one by one, in table order, and the
  // parts then copy their runs side by side.
  const auto recordCount = static_cast<uint32_t>(index.records_.size());
  for (IndexPart& part : parts) {
    if (part.stretches.empty() && !part.names.empty()) markStretches(part, recordCount);
  }
  std::vector<uint32_t> next(static_cast<size_t>(recordCount) + 2, 0);
  for (const IndexPart& part : parts) {
    for (const NameStretch& run : part.stretches) next[run.folder + 1] += run.count;
  }
  for (size_t at = 1; at < next.size(); ++at) next[at] += next[at - 1];
  for (IndexPart& part : parts) {
    for (NameStretch& run : part.stretches) {
      run.to = next[run.folder];
      next[run.folder] += run.count;
    }
  }
  release(next);
  // The parts go in rounds of table order, each round's memory handed back
  // before the next, so that the parts and the index never both hold all
  // the names: the index's tables are touched only as they are written.
  index.names_.resize(nameCount);
  const auto copyPart = [&](char* text, size_t at) {
    IndexPart& part = parts[at];
    const uint32_t base = textBases[at];
    const Name* from = part.names.data();
    for (const NameStretch& run : part.stretches) {
      Name* to = index.names_.data() + run.to;
      for (uint32_t i = 0; i < run.count; ++i) {
        to[i] = from[i];
        to[i].text += base;
      }
      from += run.count;
    }
    std::copy(part.text.begin(), part.text.end(), text + base);
    release(part.names);
    release(part.text);
    release(part.stretches);
  };
  bool whole = true;
  const size_t textBefore = index.text_.size();
  // Nothing may touch the text while it grows but what is given here.
  index.text_.resize_and_overwrite(static_cast<size_t>(textBytes), [&](char* text, size_t) {
    const size_t perRound = (parts.size() + joinRounds - 1) / joinRounds;
    for (size_t begin = 0; whole && begin < parts.size(); begin += perRound) {
      const size_t end = std::min(parts.size(), begin + perRound);
      whole =
          runParallel(end - begin, threads, [&](size_t, size_t at) { copyPart(text, begin + at); });
      platform::returnFreedMemory();
    }
    return whole ? static_cast<size_t>(textBytes) : textBefore;
  });
  if (!whole) throw std::bad_alloc();
  ReadCounts& counts = index.counts_;
  for (IndexPart& part : parts) {
    extensions.insert(extensions.end(), part.extensions.begin(), part.extensions.end());
    listed.insert(listed.end(), part.listed.begin(), part.listed.end());
    for (StreamToRead& list : part.lists) lists.push_back(std::move(list));
    for (StreamToRead& head : part.interix) interix.push_back(std::move(head));
    index.reparseTags_.insert(index.reparseTags_.end(), part.reparseTags.begin(),
                              part.reparseTags.end());
    counts.records += part.counts.records;
    counts.inUse += part.counts.inUse;
    counts.empty += part.counts.empty;
    counts.torn += part.counts.torn;
    counts.malformed += part.counts.malformed;
    counts.attributeLists += part.counts.attributeLists;
    counts.nonResidentLists += part.counts.nonResidentLists;
    counts.namedStreams += part.counts.namedStreams;
    part = IndexPart{};
  }
  return true;
}

bool VolumeIndex::Builder::readStreams(const MftMap& map, size_t threads, const Context* ctx) {
  // Each a small read somewhere on the volume: cold, they wait on the disk,
  // so several are in flight.
  const size_t count = lists.size() + interix.size();
  std::vector<std::optional<std::vector<uint8_t>>> read(count);
  const auto cancelled = [&] { return ctx != nullptr && ctx->done(); };
  const bool whole = runParallel(count, threads, [&](size_t, size_t item) {
    if (cancelled()) return;
    const StreamToRead& stream = item < lists.size() ? lists[item] : interix[item - lists.size()];
    std::vector<uint8_t> bytes;
    if (map.readStream(stream.runs, stream.bytes, bytes)) read[item] = std::move(bytes);
  });
  if (!whole || cancelled()) return false;
  std::vector<ListEntry> entries;
  for (size_t item = 0; item < lists.size(); ++item) {
    entries.clear();
    if (!read[item] || !parseAttributeList(*read[item], entries)) {
      ++index.counts_.malformed;
      continue;
    }
    for (const ListEntry& entry : entries) {
      const uint32_t base = lists[item].record;
      if (recordOf(entry.segment) != base) listed.push_back({base, entry.segment});
    }
  }
  for (size_t item = 0; item < interix.size(); ++item) {
    RecordInfo& info = index.records_[interix[item].record];
    info.flags &= static_cast<uint8_t>(~recordInterixCandidate);
    if (const auto& bytes = read[lists.size() + item]) info.kind = interixKind(*bytes);
  }
  release(lists);
  release(interix);
  return true;
}

void VolumeIndex::Builder::finish() {
  RecordTable& records = index.records_;
  ReadCounts& counts = index.counts_;
  const auto recordCount = static_cast<uint32_t>(records.size());

  // An extension record counts only when a base in use, of the sequence it
  // names, lists it: anything else is a leftover of an earlier file.
  std::sort(listed.begin(), listed.end());
  for (const Extension& extension : extensions) {
    const uint64_t base = recordOf(extension.base);
    const bool applies =
        base < recordCount && records[base].kind != Kind::none &&
        records[base].sequence == sequenceOf(extension.base) &&
        (records[base].flags & recordHasList) != 0 &&
        std::binary_search(listed.begin(), listed.end(),
                           Listed{static_cast<uint32_t>(base),
                                  makeReference(extension.record, extension.sequence)});
    // Its names go to its base, or nowhere.
    if (extension.nameBegin != extension.nameEnd) {
      owners.emplace_back(extension.record, applies ? static_cast<uint32_t>(base) : noOwner);
    }
    if (!applies) {
      ++counts.orphanExtensions;
      continue;
    }
    ++counts.extensions;
    RecordInfo& info = records[base];
    if (extension.hasData && info.bytes == 0 && info.diskBytes == 0 &&
        (info.flags & recordResident) == 0) {
      info.bytes = extension.bytes;
      info.diskBytes += extension.diskBytes;
      if (extension.residentData) info.flags |= recordResident;
    }
    info.diskBytes += extension.wofDiskBytes;
    if (extension.hasReparsePoint) {
      index.reparseTags_.emplace_back(static_cast<uint32_t>(base), extension.reparseTag);
      info.kind = kindOf(info.kind == Kind::folder, true, extension.reparseTag);
    }
  }
  release(extensions);
  release(listed);
  std::sort(index.reparseTags_.begin(), index.reparseTags_.end());

  reindex();
}

void VolumeIndex::Builder::reindex() {
  RecordTable& records = index.records_;
  NameTable& names = index.names_;
  ReadCounts& counts = index.counts_;
  const auto recordCount = static_cast<uint32_t>(records.size());
  for (RecordInfo& record : records) record.links = 0;
  // A name counts when its parent is a folder in use of the sequence it
  // names. The file system's own records and the root's name for itself
  // are no part of what a walk sees.
  std::sort(owners.begin(), owners.end());
  bool ordered = true;
  uint32_t lastParent = 0;
  for (Name& name : names) {
    if (name.owner < recordCount && records[name.owner].kind == Kind::none && !owners.empty()) {
      const auto owner = std::lower_bound(owners.begin(), owners.end(),
                                          std::pair<uint32_t, uint32_t>{name.owner, 0});
      if (owner != owners.end() && owner->first == name.owner) name.owner = owner->second;
    }
    if (name.owner == noOwner) continue;
    ordered = ordered && name.parent >= lastParent;
    lastParent = name.parent;
    const bool valid = name.owner >= firstUserRecord && name.owner < recordCount &&
                       records[name.owner].kind != Kind::none && name.parent < recordCount &&
                       name.parent != name.owner && records[name.parent].kind == Kind::folder &&
                       records[name.parent].sequence == name.parentSequence;
    if (!valid) {
      if (name.owner >= firstUserRecord) ++counts.orphanNames;
      name.owner = noOwner;
      continue;
    }
    RecordInfo& owner = records[name.owner];
    if (owner.links < std::numeric_limits<uint16_t>::max()) ++owner.links;
  }
  std::erase_if(names, [](const Name& name) { return name.owner == noOwner; });
  // Names left out are few; only many of them are worth a copy of the rest.
  if (names.capacity() - names.size() > names.size() / 8) names.shrink_to_fit();
  release(owners);
  std::vector<uint32_t> next(static_cast<size_t>(recordCount) + 1, 0);
  for (const Name& name : names) ++next[name.parent + 1];
  for (size_t at = 1; at < next.size(); ++at) next[at] += next[at - 1];
  for (uint32_t record = 0; record < recordCount; ++record)
    records[record].firstChild = next[record];
  if (ordered) return;
  // Names read again come last: each swapped straight into its folder's
  // stretch, with no second copy of the names.
  for (uint32_t folder = 0; folder < recordCount; ++folder) {
    const uint32_t end = folder + 1 < recordCount ? records[folder + 1].firstChild
                                                  : static_cast<uint32_t>(names.size());
    while (next[folder] < end) {
      Name held = names[next[folder]];
      while (held.parent != folder) std::swap(held, names[next[held.parent]++]);
      names[next[folder]++] = held;
    }
  }
}

void VolumeIndex::Builder::forget(const std::vector<bool>& records) {
  const auto marked = [&](uint32_t record) { return record < records.size() && records[record]; };
  for (Name& name : index.names_) {
    if (marked(name.owner)) name.owner = noOwner;
  }
  std::erase_if(index.names_, [](const Name& name) { return name.owner == noOwner; });
  std::erase_if(index.reparseTags_, [&](const auto& tag) { return marked(tag.first); });
}

void VolumeIndex::Builder::replace(uint32_t number, const FileRecord& base,
                                   std::span<const FileRecord> extensions) {
  if (number >= index.records_.size()) index.records_.resize(size_t{number} + 1, RecordInfo{});
  IndexPart part;
  RecordInfo& info = index.records_[number];
  info = RecordInfo{};
  const uint64_t clusters = index.geometry_.totalClusters;
  // Read alone, an extension record counts as nothing of its own; its base
  // is re-described with it.
  if (base.base == 0) absorb(number, base, clusters, part, info);
  for (const FileRecord& extension : extensions) {
    IndexPart own;
    RecordInfo unused;
    absorb(number, extension, clusters, own, unused);
    for (const Extension& added : own.extensions) {
      if (added.base != makeReference(number, info.sequence) || info.kind == Kind::none) continue;
      for (uint32_t at = added.nameBegin; at < added.nameEnd; ++at) {
        Name name = own.names[at];
        name.owner = number;
        name.text = static_cast<uint32_t>(part.text.size());
        part.text += std::string_view(own.text).substr(own.names[at].text, own.names[at].size);
        part.names.push_back(name);
      }
      if (added.hasData && info.bytes == 0 && info.diskBytes == 0 &&
          (info.flags & recordResident) == 0) {
        info.bytes = added.bytes;
        info.diskBytes += added.diskBytes;
        if (added.residentData) info.flags |= recordResident;
      }
      info.diskBytes += added.wofDiskBytes;
      if (added.hasReparsePoint) {
        part.reparseTags.emplace_back(number, added.reparseTag);
        info.kind = kindOf(info.kind == Kind::folder, true, added.reparseTag);
      }
    }
  }
  // An Interix file whose data is in clusters stays what its data was read as.
  info.flags &= static_cast<uint8_t>(~recordInterixCandidate);
  // The names read again go at the end of the text: offsets into it stay
  // where they are.
  std::string& text = index.text_;
  for (const Name& added : part.names) {
    Name name = added;
    name.text = static_cast<uint32_t>(text.size());
    text += std::string_view(part.text).substr(added.text, added.size);
    index.names_.push_back(name);
  }
  index.reparseTags_.insert(index.reparseTags_.end(), part.reparseTags.begin(),
                            part.reparseTags.end());
  std::sort(index.reparseTags_.begin(), index.reparseTags_.end());
}

}  // namespace dravik::ntfs
