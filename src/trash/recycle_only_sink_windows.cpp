// The progress sink is built by hand rather than as a C++ class with virtual
// functions: the shell calls it through the plain COM method table, and
// QueryInterface must answer a null interface identifier, which a C++
// reference parameter cannot carry.
#include <windows.h>

#include <shobjidl.h>

#include <cstddef>

#include "trash/trash_shell.h"

namespace dravik {
namespace {

constexpr GUID interfaceUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID interfaceSink = {
    0x04B0F1A7, 0x9490, 0x44BC, {0x96, 0xE1, 0x42, 0x96, 0xA3, 0x12, 0x52, 0xE2}};

using Self = RecycleOnlySink;

// IFileOperationProgressSink's 19 slots in their documented order.
struct SinkVtable {
  HRESULT(STDMETHODCALLTYPE* queryInterface)(Self*, const GUID*, void**);
  ULONG(STDMETHODCALLTYPE* addRef)(Self*);
  ULONG(STDMETHODCALLTYPE* release)(Self*);
  HRESULT(STDMETHODCALLTYPE* startOperations)(Self*);
  HRESULT(STDMETHODCALLTYPE* finishOperations)(Self*, HRESULT);
  HRESULT(STDMETHODCALLTYPE* preRenameItem)(Self*, DWORD, IShellItem*, LPCWSTR);
  HRESULT(STDMETHODCALLTYPE* postRenameItem)
  (Self*, DWORD, IShellItem*, LPCWSTR, HRESULT, IShellItem*);
  HRESULT(STDMETHODCALLTYPE* preMoveItem)(Self*, DWORD, IShellItem*, IShellItem*, LPCWSTR);
  HRESULT(STDMETHODCALLTYPE* postMoveItem)
  (Self*, DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*);
  HRESULT(STDMETHODCALLTYPE* preCopyItem)(Self*, DWORD, IShellItem*, IShellItem*, LPCWSTR);
  HRESULT(STDMETHODCALLTYPE* postCopyItem)
  (Self*, DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*);
  HRESULT(STDMETHODCALLTYPE* preDeleteItem)(Self*, DWORD, IShellItem*);
  HRESULT(STDMETHODCALLTYPE* postDeleteItem)(Self*, DWORD, IShellItem*, HRESULT, IShellItem*);
  HRESULT(STDMETHODCALLTYPE* preNewItem)(Self*, DWORD, IShellItem*, LPCWSTR);
  HRESULT(STDMETHODCALLTYPE* postNewItem)
  (Self*, DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT, IShellItem*);
  HRESULT(STDMETHODCALLTYPE* updateProgress)(Self*, UINT, UINT);
  HRESULT(STDMETHODCALLTYPE* resetTimer)(Self*);
  HRESULT(STDMETHODCALLTYPE* pauseTimer)(Self*);
  HRESULT(STDMETHODCALLTYPE* resumeTimer)(Self*);
};
static_assert(sizeof(SinkVtable) == 19 * sizeof(void*));

// Every other notification lets the operation go on.
template <class... Args>
HRESULT STDMETHODCALLTYPE goOn(Self*, Args...) {
  return S_OK;
}

}  // namespace

struct SinkMethods {
  static HRESULT STDMETHODCALLTYPE queryInterface(Self* self, const GUID* iid, void** output) {
    if (iid == nullptr || output == nullptr) return E_POINTER;
    if (IsEqualGUID(*iid, interfaceUnknown) || IsEqualGUID(*iid, interfaceSink)) {
      *output = self;  // references are not counted: the mover outlives the shell's use
      return S_OK;
    }
    *output = nullptr;
    return E_NOINTERFACE;
  }

  static ULONG STDMETHODCALLTYPE keepAlive(Self*) { return 1; }

  // A deletion that would not land in the Recycle Bin is refused, which makes
  // the shell cancel it and everything still pending.
  static HRESULT STDMETHODCALLTYPE preDeleteItem(Self* self, DWORD flags, IShellItem*) {
    if ((flags & TSF_DELETE_RECYCLE_IF_POSSIBLE) != 0) return S_OK;
    ++self->report_.refused;
    return E_ABORT;
  }

  // Once an item is deleted, the shell hands over its new item in the Recycle
  // Bin; none means it was destroyed, whatever it announced before.
  static HRESULT STDMETHODCALLTYPE postDeleteItem(Self* self, DWORD, IShellItem*, HRESULT result,
                                                  IShellItem* newlyCreated) {
    DeletionReport& report = self->report_;
    if (FAILED(result)) {
      if (report.failure == 0) report.failure = result;
    } else if (newlyCreated == nullptr) {
      ++report.destroyed;
    } else {
      ++report.recycled;
    }
    return S_OK;
  }

  static constexpr SinkVtable table = {
      queryInterface,
      keepAlive,
      keepAlive,
      goOn<>,
      goOn<HRESULT>,
      goOn<DWORD, IShellItem*, LPCWSTR>,
      goOn<DWORD, IShellItem*, LPCWSTR, HRESULT, IShellItem*>,
      goOn<DWORD, IShellItem*, IShellItem*, LPCWSTR>,
      goOn<DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*>,
      goOn<DWORD, IShellItem*, IShellItem*, LPCWSTR>,
      goOn<DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*>,
      preDeleteItem,
      postDeleteItem,
      goOn<DWORD, IShellItem*, LPCWSTR>,
      goOn<DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT, IShellItem*>,
      goOn<UINT, UINT>,
      goOn<>,
      goOn<>,
      goOn<>,
  };
};

RecycleOnlySink::RecycleOnlySink() : vtable_(&SinkMethods::table) {
  static_assert(offsetof(RecycleOnlySink, vtable_) == 0);
}

IFileOperationProgressSink* RecycleOnlySink::get() {
  return reinterpret_cast<IFileOperationProgressSink*>(this);
}

}  // namespace dravik
