// The raw volume (\\.\C:), or an image file, read with overlapped reads so
// that several threads have reads in flight on the one handle.
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>

#include "ntfs/byte_source.h"
#include "platform/handle.h"
#include "platform/system_error.h"
#include "platform/utf16.h"

namespace dravik::ntfs {
namespace {

// A volume named by its drive letter: "C:", "C:\" or "\\.\C:".
std::optional<std::wstring> volumeDevice(const std::string& path) {
  std::string_view name = path;
  if (name.starts_with("\\\\.\\")) name.remove_prefix(4);
  if (name.size() == 3 && name[2] == '\\') name.remove_suffix(1);
  if (name.size() != 2 || name[1] != ':' || !std::isalpha(static_cast<unsigned char>(name[0]))) {
    return std::nullopt;
  }
  return std::wstring(L"\\\\.\\") + static_cast<wchar_t>(name[0]) + L':';
}

class HandleSource : public ByteSource {
 public:
  HandleSource(platform::OwnedHandle handle, std::string path)
      : handle_(std::move(handle)), path_(std::move(path)) {}

  // Reads of a volume must be whole sectors, into sector-aligned memory.
  void describeVolume(const ReportedGeometry& reported) {
    reported_ = reported;
    alignment_ = std::max<size_t>(reported.bytesPerSector, 512);
  }

  Status readAt(uint64_t offset, std::span<uint8_t> buffer) const override {
    platform::OwnedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event.valid()) return fail(platform::pathError(path_, GetLastError()));
    size_t done = 0;
    while (done < buffer.size()) {
      OVERLAPPED overlapped{};
      const uint64_t at = offset + done;
      overlapped.Offset = static_cast<DWORD>(at);
      overlapped.OffsetHigh = static_cast<DWORD>(at >> 32);
      overlapped.hEvent = event.get();
      const auto want = static_cast<DWORD>(std::min<size_t>(buffer.size() - done, 1u << 30));
      DWORD got = 0;
      if (!ReadFile(handle_.get(), buffer.data() + done, want, nullptr, &overlapped) &&
          GetLastError() != ERROR_IO_PENDING) {
        return fail(platform::pathError(path_, GetLastError()));
      }
      if (!GetOverlappedResult(handle_.get(), &overlapped, &got, TRUE)) {
        const DWORD code = GetLastError();
        if (code == ERROR_HANDLE_EOF) return fail("read " + path_ + ": past the end of the volume");
        return fail(platform::pathError(path_, code));
      }
      if (got == 0) return fail("read " + path_ + ": past the end of the volume");
      done += got;
    }
    return {};
  }

  size_t alignment() const override { return alignment_; }
  std::optional<ReportedGeometry> reported() const override { return reported_; }

  Result<JournalPosition> journalPosition() const override {
    USN_JOURNAL_DATA data{};
    TRY(control(FSCTL_QUERY_USN_JOURNAL, nullptr, 0, &data, sizeof data));
    return JournalPosition{data.UsnJournalID, data.FirstUsn, data.NextUsn};
  }

  Status readJournal(const JournalPosition& from, int64_t to,
                     std::vector<std::vector<uint8_t>>& pages) const override {
    READ_USN_JOURNAL_DATA request{};
    request.StartUsn = from.nextUsn;
    request.ReasonMask = 0xFFFFFFFF;
    request.UsnJournalID = from.journalId;
    std::vector<uint8_t> page(size_t{64} * 1024);
    while (request.StartUsn < to) {
      DWORD got = 0;
      if (!DeviceIoControl(handle_.get(), FSCTL_READ_USN_JOURNAL, &request, sizeof request,
                           page.data(), static_cast<DWORD>(page.size()), &got, nullptr)) {
        return fail(platform::pathError(path_, GetLastError()));
      }
      if (got < sizeof(USN)) return fail("read change journal: short answer");
      USN next = 0;
      std::memcpy(&next, page.data(), sizeof next);
      pages.emplace_back(page.begin(), page.begin() + got);
      // No record past the start means the journal holds nothing newer yet.
      if (got == sizeof(USN) || next <= request.StartUsn) break;
      request.StartUsn = next;
    }
    return {};
  }

  Status control(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize) const {
    OVERLAPPED overlapped{};
    platform::OwnedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event.valid()) return fail(platform::pathError(path_, GetLastError()));
    overlapped.hEvent = event.get();
    DWORD got = 0;
    if (!DeviceIoControl(handle_.get(), code, in, inSize, out, outSize, nullptr, &overlapped) &&
        GetLastError() != ERROR_IO_PENDING) {
      return fail(platform::pathError(path_, GetLastError()));
    }
    if (!GetOverlappedResult(handle_.get(), &overlapped, &got, TRUE)) {
      return fail(platform::pathError(path_, GetLastError()));
    }
    return {};
  }

 private:
  platform::OwnedHandle handle_;
  std::string path_;
  size_t alignment_ = 1;
  std::optional<ReportedGeometry> reported_;
};

}  // namespace

Result<std::unique_ptr<ByteSource>> openByteSource(const std::string& path) {
  const std::optional<std::wstring> device = volumeDevice(path);
  const std::wstring name = device.value_or(platform::toWide(path));
  // A volume handle needs administrator rights; without them this fails with
  // access denied, and the caller walks instead.
  platform::OwnedHandle handle(CreateFileW(
      name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OVERLAPPED | (device ? FILE_FLAG_NO_BUFFERING : 0), nullptr));
  if (!handle.valid()) return fail(platform::pathError(path, GetLastError()));
  auto source = std::make_unique<HandleSource>(std::move(handle), path);
  if (!device) return source;
  NTFS_VOLUME_DATA_BUFFER data{};
  // Anything but NTFS (ReFS, FAT, a network share) has no such data.
  if (!source->control(FSCTL_GET_NTFS_VOLUME_DATA, nullptr, 0, &data, sizeof data)) {
    return fail(path + ": not an NTFS volume");
  }
  ReportedGeometry reported;
  reported.serial = static_cast<uint64_t>(data.VolumeSerialNumber.QuadPart);
  reported.totalClusters = static_cast<uint64_t>(data.TotalClusters.QuadPart);
  reported.bytesPerSector = data.BytesPerSector;
  reported.bytesPerCluster = data.BytesPerCluster;
  reported.bytesPerRecord = data.BytesPerFileRecordSegment;
  reported.mftCluster = static_cast<uint64_t>(data.MftStartLcn.QuadPart);
  reported.mftValidBytes = static_cast<uint64_t>(data.MftValidDataLength.QuadPart);
  source->describeVolume(reported);
  return source;
}

}  // namespace dravik::ntfs
