#pragma once

// The Windows Recycle Bin mover's parts, declared without windows.h so that
// tests can put a fake file operation behind the system calls.

#include <functional>

#include "base/error.h"
#include "plan/clean_plan.h"

struct _GUID;
struct IBindCtx;
struct IFileOperationProgressSink;
struct IUnknown;

namespace dravik {

// The system functions the mover calls, with their own signatures (HRESULT is
// a 32-bit long and DWORD an unsigned long on Windows).
struct ShellCalls {
  std::function<long(void* reserved, unsigned long apartment)> coInitializeEx;
  std::function<void()> coUninitialize;
  std::function<long(const _GUID& classId, IUnknown* outer, unsigned long context,
                     const _GUID& interfaceId, void** object)>
      coCreateInstance;
  std::function<long(const wchar_t* path, IBindCtx* bindContext, const _GUID& interfaceId,
                     void** item)>
      createItemFromPath;
  // GetDriveTypeW of the volume that holds `path` (DRIVE_FIXED is 3).
  std::function<unsigned(const wchar_t* path)> driveType;
};

// ole32's CoInitializeEx, CoUninitialize and CoCreateInstance, shell32's
// SHCreateItemFromParsingName and kernel32's GetVolumePathNameW and
// GetDriveTypeW.
const ShellCalls& systemShellCalls();

// The operation flags of every move: recycle, ask no routine question and show
// no error dialog, but warn before anything would be destroyed, and stop at
// the first failure.
unsigned long recycleFlags();

// moveToTrash with the system functions given. The folders that lead to the
// target stay held by `target.folder` while the shell moves it.
Status moveToTrashWith(const ReviewedTarget& target, const ShellCalls& shell);

// What the progress sink heard of the deletion it was attached to.
struct DeletionReport {
  int refused = 0;    // announced without the promise to recycle, and refused
  int recycled = 0;   // finished with a new item in the Recycle Bin
  int destroyed = 0;  // finished without one: deleted for good
  long failure = 0;   // the first failing result the shell reported, 0 when none
};

// The progress sink attached to every deletion: it lets a deletion go ahead
// only when the shell announces that the item will be recycled, and keeps what
// the shell reports once it is done. The shell only borrows it, so it must
// outlive the file operation; counting references is a no-op.
class RecycleOnlySink {
 public:
  RecycleOnlySink();
  RecycleOnlySink(const RecycleOnlySink&) = delete;
  RecycleOnlySink& operator=(const RecycleOnlySink&) = delete;
  ~RecycleOnlySink() = default;

  IFileOperationProgressSink* get();
  const DeletionReport& report() const { return report_; }

 private:
  friend struct SinkMethods;
  const void* vtable_;  // first: COM finds the method table through the object's first word
  DeletionReport report_;
};

}  // namespace dravik
