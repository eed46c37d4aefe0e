// The Windows mover: one shell file operation per path, with a progress sink
// that refuses any deletion that would not land in the Recycle Bin.
#include <windows.h>

#include <shellapi.h>
#include <shobjidl.h>

#include <functional>
#include <string>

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

// Recycle, show no error dialogs and stop at the first failure. Confirmation
// stays on and no owner window is set: the shell decides what to ask.
constexpr DWORD recycleFlags = 0x180440;
static_assert(recycleFlags ==
              (FOF_ALLOWUNDO | FOF_NOERRORUI | FOFX_RECYCLEONDELETE | FOFX_EARLYFAILURE));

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
  };
  return calls;
}

Status moveToTrashWith(const ReviewedTarget& target, const ShellCalls& shell) {
  const std::string& path = target.path;
  // The COM apartment belongs to the thread that makes it. The engine handles
  // every request on its one thread, so this whole call, from CoInitializeEx to
  // CoUninitialize, stays on the calling thread without further pinning.
  TRY(hresult("initialize Windows Shell", shell.coInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  const ComApartment apartment(shell.coUninitialize);

  // Declared in this order so that they are released in reverse: the item, the
  // operation, then the apartment.
  void* created = nullptr;
  TRY(hresult("open Windows file operation",
              shell.coCreateInstance(classFileOperation, nullptr, CLSCTX_INPROC_SERVER,
                                     interfaceFileOp, &created)));
  const ComRef<IFileOperation> operation(created);

  TRY(hresult("require the Recycle Bin", operation->SetOperationFlags(recycleFlags)));

  // Nothing on disk changes before PerformOperations.
  if (path.find('\0') != std::string::npos) return fail("invalid argument");
  const std::wstring widePath = platform::toWide(path);

  void* found = nullptr;
  TRY(hresult("identify the file or folder",
              shell.createItemFromPath(widePath.c_str(), nullptr, interfaceShellItem, &found)));
  const ComRef<IShellItem> item(found);

  TRY(hresult("prepare Recycle Bin move", operation->DeleteItem(item.get(), recycleOnlySink())));
  TRY(hresult("move to Recycle Bin", operation->PerformOperations()));
  BOOL aborted = FALSE;
  TRY(hresult("check Recycle Bin move", operation->GetAnyOperationsAborted(&aborted)));
  if (aborted) return fail("Windows did not complete the move to the Recycle Bin");
  if (!isGone(target)) {
    return fail("Windows did not remove the file or folder from its original location");
  }
  return {};
}

Status moveToTrash(const ReviewedTarget& target, const std::string& /*homeTrash*/) {
  return moveToTrashWith(target, systemShellCalls());
}

}  // namespace dravik
