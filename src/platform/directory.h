#pragma once

// Folders opened by one name from an open parent, never following a link, and
// their listings: each entry with its type and what the listing already knows
// of it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/file_info.h"
#include "platform/handle.h"

namespace dravik::platform {

// What a listing tells about one entry, read without following links.
enum class EntryType : uint8_t {
  folder,      // a folder; its own checks happen when it is opened
  file,        // a regular file; `size` is its logical length
  link,        // a symbolic link or other reparse point that does not report itself as a folder
  folderLink,  // a link that reports itself as a folder, or a mount point
  cloud,       // a cloud file's or folder's placeholder: its data may be elsewhere
  other,       // pipes, devices, sockets
  unknown,     // its information could not be had
};

// What a Windows listing's attributes word and reparse tag (the tag counts
// only with FILE_ATTRIBUTE_REPARSE_POINT) make of an entry. A placeholder of
// a sync client (a cloud reparse tag, or data recalled on access or on open,
// or offline) is never measured: its size is not what the disk holds, and
// reading it makes the client fetch it. Every other reparse point is a link.
// Pure, so that every host can check it.
EntryType windowsEntryType(uint32_t attributes, uint32_t reparseTag);

struct DirEntry {
  uint32_t nameOffset = 0;
  uint32_t nameSize = 0;
  EntryType type = EntryType::unknown;
  // Judged from the entry's type in the listing alone: neither a folder nor a link.
  bool listedAsFile = false;
  int64_t size = 0;
  int64_t modifiedNs = 0;   // a file's modification instant, nanoseconds since the Unix epoch
  uint32_t attributes = 0;  // Windows file attributes; 0 elsewhere
  uint64_t id = 0;          // file index or inode when the listing gives it reliably, else 0
  uint32_t links = 0;       // a file's number of names where the listing tells it (Linux), else 0
  // The space a file or link takes on the disk (blocks or clusters allocated),
  // as the listing tells it; 0 for folders and for what lies on another volume.
  int64_t diskSize = 0;
};

// How many names a file has; `identity` is set where the listing's index is
// not enough to tell it from other files with several names.
struct FileNames {
  uint32_t links = 1;
  std::optional<FileIdentity> identity;
};

// One folder's whole listing. Names live in one buffer so a listing costs no
// allocation per entry once its buffers have grown.
struct Listing {
  std::string names;
  std::vector<DirEntry> entries;

  std::string_view name(const DirEntry& entry) const {
    return std::string_view(names).substr(entry.nameOffset, entry.nameSize);
  }
  void clear() {
    names.clear();
    entries.clear();
  }
};

// How many bytes of directory records one system call of a listing returns at most.
inline constexpr size_t listingBufferSize = size_t{64} * 1024;

// Failures to open or list carry ErrorKind::exhausted when the process is out
// of handles: closing some of its own lets the caller try again.
//
// An open folder. Folders below the scan root are only ever opened relative to
// an open parent, by a single name and without following links, so no open
// reaches outside the root even when a folder is swapped for a link meanwhile.
class Directory {
 public:
  Directory() = default;
  ~Directory() = default;
  Directory(Directory&& other) noexcept = default;
  Directory& operator=(Directory&& other) noexcept = default;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  // Opens `path` itself as the root of a confined walk; a final link is refused.
  static Result<Directory> open(const std::string& path);

  // Opens the subfolder `name` of this folder. Refuses a link, a mount point or
  // anything that is not a folder (ErrorKind::link for links and mount points).
  // `expectedId`, when not 0, must match the opened folder's file index.
  Result<Directory> openChild(std::string_view name, uint64_t expectedId = 0) const;

  // Opens again a folder that was opened before, whose handle was closed to keep
  // the number of open handles bounded. `descendant` is an open folder
  // `levelsUp` levels below it; `ancestor` an open folder above it and `below`
  // the names leading from there down to it (POSIX goes up from `descendant`,
  // Windows down from `ancestor`). Only the very folder opened before is
  // accepted.
  static Result<Directory> reopen(const Directory& descendant, size_t levelsUp,
                                  const Directory& ancestor, std::string_view below,
                                  const FileIdentity& expected);

  // A second handle on the same folder, so two threads can open its subfolders
  // and each close its own handle when done.
  Result<Directory> duplicate() const;

  // Reads the whole listing, "." and ".." left out. A failure part way drops
  // what was read.
  Status list(Listing& out) const;

  // The number of names of the file `name` in this folder, for a listing that
  // does not tell it (Windows), and, for a file with several, its identity
  // where the listing's index does not tell files apart (128-bit ids).
  Result<FileNames> linkCount(std::string_view name) const;

  // Where the link `name` in this folder leads, as written in it: a symbolic
  // link's text (relative to this folder, or absolute) or a junction's
  // absolute target. Fails for anything else, a mount point among them.
  Result<std::string> linkTarget(std::string_view name) const;

  // The content of the regular file `name` in this folder, opened without
  // following a link, when it holds at most `limit` bytes; more fails with
  // ErrorKind::tooLarge.
  Result<std::string> readFile(std::string_view name, int64_t limit) const;

  // Whether `name` in this folder is a regular file that its owner may run:
  // the execute permission on POSIX; never on Windows, where programs are
  // known by their extension.
  bool isProgram(std::string_view name) const;

  // The folder's own status read from this handle: identity and modification
  // time as a later check by path must find them again.
  Result<FileInfo> status() const;

  bool isOpen() const { return handle_.valid(); }
  const FileIdentity& identity() const { return identity_; }
  // The space the folder itself takes on the disk, read with its status when
  // it was opened where that status tells it (Linux); 0 elsewhere.
  int64_t diskSize() const { return diskSize_; }
  void close() { handle_.reset(); }
#ifndef _WIN32
  // The open descriptor, for calls relative to this folder; still owned here.
  int descriptor() const {
    return handle_.get();
  }
#endif

 private:
#ifdef _WIN32
  Result<Directory> openRelative(std::string_view names) const;
  // What the volume of the scan folder allows, found once when it is opened
  // and handed to every folder opened below it.
  bool statByName_ = false;  // NtQueryInformationByName answers FileStatInformation
  bool wideIds_ = false;     // file ids need all 128 bits (not NTFS)
#else
  // Checks `folder` as a folder below `parent`, if any, and keeps it.
  static Result<Directory> adopt(OwnedHandle folder, const FileIdentity* parent);
  mutable bool listed_ = false;
#endif
  OwnedHandle handle_;
  FileIdentity identity_;
  int64_t diskSize_ = 0;
};

}  // namespace dravik::platform
