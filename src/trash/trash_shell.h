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

// The four system functions the mover calls, with their own signatures
// (HRESULT is a 32-bit long and DWORD an unsigned long on Windows).
struct ShellCalls {
  std::function<long(void* reserved, unsigned long apartment)> coInitializeEx;
  std::function<void()> coUninitialize;
  std::function<long(const _GUID& classId, IUnknown* outer, unsigned long context,
                     const _GUID& interfaceId, void** object)>
      coCreateInstance;
  std::function<long(const wchar_t* path, IBindCtx* bindContext, const _GUID& interfaceId,
                     void** item)>
      createItemFromPath;
};

// ole32's CoInitializeEx, CoUninitialize and CoCreateInstance and shell32's
// SHCreateItemFromParsingName.
const ShellCalls& systemShellCalls();

// moveToTrash with the system functions given. The folders that lead to the
// target stay held by `target.folder` while the shell moves it.
Status moveToTrashWith(const ReviewedTarget& target, const ShellCalls& shell);

// The progress sink attached to every deletion: it lets a deletion go ahead
// only when the shell announces that the item will be recycled. One stateless
// object for the whole process; the shell only borrows it.
IFileOperationProgressSink* recycleOnlySink();

}  // namespace dravik
