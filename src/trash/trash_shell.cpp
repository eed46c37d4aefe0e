// The Windows mover: one shell file operation per path, with a progress sink
// that refuses any deletion that would not land in the Recycle Bin.
#include <windows.h>

#include <shellapi.h>
#include <shobjidl.h>

#include <functional>
#include <optional>
#include <string>

#include "paths/path_rules.h"
#include "platform/fs.h"
#include "platform/utf16.h"
#include "trash/hresult.h"
#include "trash/trash.h"
#include "trash/trash_shell.h"

namespace dravik {
namespace {

constexpr GUID classFileOperation = {
    0x3AD05575, 0x8857, 0x4850, {0x92, 0x77, 0x11, 0xB8, 0x5B, 0xDB, 0x8E, 0x09}};
constexpr GUID interfaceFileOp = {
    0x947AAB5F, 0x0A5C, 0x4C13, {0xB4, 0xD6, 0x4B, 0xF7, 0x83, 0x6F, 0xC9, 0xF8}};
constexpr GUID interfaceShellItem = {
    0x43826D1E, 0xE718, 0x42EE, {0xBC, 0x55, 0xA1, 0xE2, 0x61, 0xC3, 0x7B, 0xFE}};

// Recycle, show no error dialogs and stop at the first failure. No routine
// question either: the engine has no window, and a dialog from it may show
// where nobody sees it while the clean waits. The one question kept is the
// warning before an item would be destroyed rather than recycled, which
// stands between the user's files and a deletion; the sink and the report of
// each deleted item are the guards behind it.
constexpr DWORD moveFlags = 0x184450;
static_assert(moveFlags == (FOF_ALLOWUNDO | FOF_NOERRORUI | FOF_NOCONFIRMATION |
                            FOF_WANTNUKEWARNING | FOFX_RECYCLEONDELETE | FOFX_EARLYFAILURE));

// Owns one COM reference and releases it when it goes out of scope.
template <class Interface>
class ComRef {
 public:
  explicit ComRef(void* object) : object_(static_cast<Interface*>(object)) {}
  ~ComRef() {
    if (object_ != nullptr) object_->Release();
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;

  Interface* get() const { return object_; }
  Interface* operator->() const { return object_; }

 private:
  Interface* object_;
};

// Every successful CoInitializeEx, S_FALSE included, owes one CoUninitialize.
class ComApartment {
 public:
  explicit ComApartment(const std::function<void()>& uninitialize) : uninitialize_(uninitialize) {}
  ~ComApartment() { uninitialize_(); }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  const std::function<void()>& uninitialize_;
};

// Only an answer that the name does not exist in its held parent folder
// confirms the move; a place that cannot be examined counts as still holding it.
bool isGone(const ReviewedTarget& target) {
  const Result<FileInfo> left = target.folder.entryStatus(target.name);
  return !left && left.error().kind() == ErrorKind::notFound;
}

constexpr const char* cannotAddress =
    "the Windows shell cannot address this name; nothing was moved";

// Why the shell must not be asked at all, from the target's path alone.
Status refuseUnaddressable(const std::string& path) {
  if (path.find('\0') != std::string::npos) return fail("invalid argument");
  const std::optional<LockReason> problem = shellCannotAddress(path, paths::PathStyle::windows);
  if (!problem) return {};
  if (*problem == LockReason::pathTooLong) {
    return fail("the path is too long for the Windows shell; nothing was moved");
  }
  return fail(cannotAddress);
}

// The file-system path the shell item stands for, as the shell reports it.
Result<std::string> itemPath(IShellItem& item) {
  wchar_t* shown = nullptr;
  TRY(hresult("identify the file or folder", item.GetDisplayName(SIGDN_FILESYSPATH, &shown)));
  std::string path = platform::fromWide(shown);
  CoTaskMemFree(shown);
  return path;
}

// The item the shell will move must be the very file or folder the clean
// re-checked: the shell parses its path as Win32 does, so open what it reports
// and compare identities.
Status proveSameItem(IShellItem& item, const ReviewedTarget& target) {
  TRY_ASSIGN(const std::string shown, itemPath(item));
  const Result<FileIdentity> identity = platform::fileIdentity(shown);
  if (!identity || !target.checked.identity || *identity != *target.checked.identity) {
    return fail(cannotAddress);
  }
  return {};
}

}  // namespace

const ShellCalls& systemShellCalls() {
  static const ShellCalls calls = {
      [](void* reserved, unsigned long apartment) -> long {
        return CoInitializeEx(reserved, apartment);
      },
      [] { CoUninitialize(); },
      [](const GUID& classId, IUnknown* outer, unsigned long context, const GUID& interfaceId,
         void** object) -> long {
        return CoCreateInstance(classId, outer, context, interfaceId, object);
      },
      [](const wchar_t* path, IBindCtx* bindContext, const GUID& interfaceId, void** item) -> long {
        return SHCreateItemFromParsingName(path, bindContext, interfaceId, item);
      },
      [](const wchar_t* path) -> unsigned {
        wchar_t root[MAX_PATH + 1] = {};
        if (!GetVolumePathNameW(path, root, MAX_PATH + 1)) return DRIVE_UNKNOWN;
        return GetDriveTypeW(root);
      },
  };
  return calls;
}

unsigned long recycleFlags() {
  return moveFlags;
}

Status moveToTrashWith(const ReviewedTarget& target, const ShellCalls& shell) {
  const std::string& path = target.path;
  // Nothing is asked of the shell for a name it would read as another one.
  TRY(refuseUnaddressable(path));
  const std::wstring widePath = platform::toWide(path);
  // Network shares and most removable drives have no Recycle Bin: there the
  // shell would delete.
  if (shell.driveType(widePath.c_str()) != DRIVE_FIXED) {
    return fail("this drive has no Recycle Bin; nothing was moved");
  }

  // The COM apartment belongs to the thread that makes it. The engine handles
  // every request on its one thread, so this whole call, from CoInitializeEx to
  // CoUninitialize, stays on the calling thread without further pinning.
  TRY(hresult("initialize Windows Shell", shell.coInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  const ComApartment apartment(shell.coUninitialize);

  // Declared in this order so that they are released in reverse: the
  // operation, the sink it borrows, the item, then the apartment.
  void* found = nullptr;
  TRY(hresult("identify the file or folder",
              shell.createItemFromPath(widePath.c_str(), nullptr, interfaceShellItem, &found)));
  const ComRef<IShellItem> item(found);
  TRY(proveSameItem(*item.get(), target));

  RecycleOnlySink sink;
  void* created = nullptr;
  TRY(hresult("open Windows file operation",
              shell.coCreateInstance(classFileOperation, nullptr, CLSCTX_INPROC_SERVER,
                                     interfaceFileOp, &created)));
  const ComRef<IFileOperation> operation(created);
  TRY(hresult("require the Recycle Bin", operation->SetOperationFlags(moveFlags)));
  TRY(hresult("prepare Recycle Bin move", operation->DeleteItem(item.get(), sink.get())));

  // Nothing on disk changes before PerformOperations.
  const HRESULT performed = operation->PerformOperations();
  const DeletionReport& report = sink.report();
  if (report.destroyed > 0 && isGone(target)) {
    return fail("Windows deleted it instead of moving it to the Recycle Bin");
  }
  TRY(hresult("move to Recycle Bin", performed));
  BOOL aborted = FALSE;
  TRY(hresult("check Recycle Bin move", operation->GetAnyOperationsAborted(&aborted)));
  if (aborted) return fail("Windows did not complete the move to the Recycle Bin");
  if (!isGone(target)) {
    return fail("Windows did not remove the file or folder from its original location");
  }
  if (report.recycled == 0) {
    return fail("Windows removed it without reporting it in the Recycle Bin");
  }
  return {};
}

Status moveToTrash(const ReviewedTarget& target, const std::string& /*homeTrash*/) {
  return moveToTrashWith(target, systemShellCalls());
}

}  // namespace dravik
