// The progress sink is built by hand rather than as a C++ class: the shell
// calls it through the plain COM method table, and QueryInterface must answer
// a null interface identifier, which a C++ reference parameter cannot carry.
#include <windows.h>

#include <shobjidl.h>

#include "trash/trash_shell.h"

namespace dravik {
namespace {

constexpr GUID interfaceUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID interfaceSink = {
    0x04B0F1A7, 0x9490, 0x44BC, {0x96, 0xE1, 0x42, 0x96, 0xA3, 0x12, 0x52, 0xE2}};

struct SinkObject;

// IFileOperationProgressSink's 19 slots in their documented order.
struct SinkVtable {
  HRESULT(STDMETHODCALLTYPE* queryInterface)(SinkObject*, const GUID*, void**);
  ULONG(STDMETHODCALLTYPE* addRef)(SinkObject*);
  ULONG(STDMETHODCALLTYPE* release)(SinkObject*);
  HRESULT(STDMETHODCALLTYPE* startOperations)(SinkObject*);
  HRESULT(STDMETHODCALLTYPE* finishOperations)(SinkObject*, HRESULT);
  HRESULT(STDMETHODCALLTYPE* preRenameItem)(SinkObject*, DWORD, IShellItem*, LPCWSTR);
  HRESULT(STDMETHODCALLTYPE* postRenameItem)
  (SinkObject*, DWORD, IShellItem*, LPCWSTR, HRESULT, IShellItem*);
  HRESULT(STDMETHODCALLTYPE* preMoveItem)(SinkObject*, DWORD, IShellItem*, IShellItem*, LPCWSTR);
  HRESULT(STDMETHODCALLTYPE* postMoveItem)
  (SinkObject*, DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*);
  HRESULT(STDMETHODCALLTYPE* preCopyItem)(SinkObject*, DWORD, IShellItem*, IShellItem*, LPCWSTR);
  HRESULT(STDMETHODCALLTYPE* postCopyItem)
  (SinkObject*, DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*);
  HRESULT(STDMETHODCALLTYPE* preDeleteItem)(SinkObject*, DWORD, IShellItem*);
  HRESULT(STDMETHODCALLTYPE* postDeleteItem)(SinkObject*, DWORD, IShellItem*, HRESULT, IShellItem*);
  HRESULT(STDMETHODCALLTYPE* preNewItem)(SinkObject*, DWORD, IShellItem*, LPCWSTR);
  HRESULT(STDMETHODCALLTYPE* postNewItem)
  (SinkObject*, DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT, IShellItem*);
  HRESULT(STDMETHODCALLTYPE* updateProgress)(SinkObject*, UINT, UINT);
  HRESULT(STDMETHODCALLTYPE* resetTimer)(SinkObject*);
  HRESULT(STDMETHODCALLTYPE* pauseTimer)(SinkObject*);
  HRESULT(STDMETHODCALLTYPE* resumeTimer)(SinkObject*);
};
static_assert(sizeof(SinkVtable) == 19 * sizeof(void*));

struct SinkObject {
  const SinkVtable* vtable;
};

HRESULT STDMETHODCALLTYPE queryInterface(SinkObject* self, const GUID* iid, void** output) {
  if (iid == nullptr || output == nullptr) return E_POINTER;
  if (IsEqualGUID(*iid, interfaceUnknown) || IsEqualGUID(*iid, interfaceSink)) {
    *output = self;  // the object is never freed, so no reference is counted
    return S_OK;
  }
  *output = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE keepAlive(SinkObject*) {
  return 1;
}

// A deletion that would not land in the Recycle Bin is refused, which makes the
// shell cancel it and everything still pending.
HRESULT STDMETHODCALLTYPE preDeleteItem(SinkObject*, DWORD flags, IShellItem*) {
  return (flags & TSF_DELETE_RECYCLE_IF_POSSIBLE) != 0 ? S_OK : E_ABORT;
}

// Every other notification lets the operation go on.
template <class... Args>
HRESULT STDMETHODCALLTYPE goOn(SinkObject*, Args...) {
  return S_OK;
}

constexpr SinkVtable sinkVtable = {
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
    goOn<DWORD, IShellItem*, HRESULT, IShellItem*>,
    goOn<DWORD, IShellItem*, LPCWSTR>,
    goOn<DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT, IShellItem*>,
    goOn<UINT, UINT>,
    goOn<>,
    goOn<>,
    goOn<>,
};

// Built at compile time and never written: the shell only calls through it.
constinit SinkObject sinkObject = {&sinkVtable};

}  // namespace

IFileOperationProgressSink* recycleOnlySink() {
  return reinterpret_cast<IFileOperationProgressSink*>(&sinkObject);
}

}  // namespace dravik
