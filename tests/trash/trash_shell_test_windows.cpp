// The Recycle Bin mover's logic through fake COM objects, and its progress
// sink called the way the shell calls it. Wine's file operation answers
// E_NOTIMPL, so the real shell move can only run on Windows itself.
#include <windows.h>

#include <shellapi.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/held_path.h"
#include "platform/utf16.h"
#include "support/temp_dir.h"
#include "trash/trash.h"
#include "trash/trash_shell.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;
using test::writeFileAsNamed;

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(value));
  return text;
}

// ---------------------------------------------------------------------------
// The sink

// The entry of the sink's method table at `index`, called as C code calls it.
template <class Function>
Function sinkSlot(RecycleOnlySink& sink, size_t index) {
  void* const* table = *reinterpret_cast<void* const* const*>(sink.get());
  return reinterpret_cast<Function>(table[index]);
}

TEST(RecycleOnlySinkTest, QueryInterfaceHandsOutOnlyItselfAndCountsNothing) {
  RecycleOnlySink own;
  using QueryInterface = HRESULT(STDMETHODCALLTYPE*)(void*, const IID*, void**);
  const auto query = sinkSlot<QueryInterface>(own, 0);
  void* const sink = own.get();
  GUID almostUnknown = IID_IUnknown;
  almostUnknown.Data4[7] ^= 1;

  struct Case {
    std::string name;
    const IID* iid;
    HRESULT result;
    void* output;
  };
  const std::vector<Case> cases = {
      {"IUnknown", &IID_IUnknown, S_OK, sink},
      {"IFileOperationProgressSink", &IID_IFileOperationProgressSink, S_OK, sink},
      {"IShellItem", &IID_IShellItem, E_NOINTERFACE, nullptr},
      {"IFileOperation", &IID_IFileOperation, E_NOINTERFACE, nullptr},
      {"IUnknown but the last byte", &almostUnknown, E_NOINTERFACE, nullptr},
  };
  int untouched = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* output = &untouched;
    EXPECT_EQ(query(sink, c.iid, &output), c.result);
    EXPECT_EQ(output, c.output);
  }

  void* output = &untouched;
  EXPECT_EQ(query(sink, nullptr, &output), E_POINTER);
  EXPECT_EQ(output, &untouched);
  EXPECT_EQ(query(sink, &IID_IUnknown, nullptr), E_POINTER);

  IFileOperationProgressSink* const asInterface = own.get();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(asInterface->AddRef(), 1u);
    EXPECT_EQ(asInterface->Release(), 1u);
  }
}

TEST(RecycleOnlySinkTest, OnlyADeletionIntoTheRecycleBinMayGoAhead) {
  struct Case {
    DWORD flags;
    HRESULT answer;
  };
  const std::vector<Case> cases = {
      {TSF_DELETE_RECYCLE_IF_POSSIBLE, S_OK},
      {TSF_DELETE_RECYCLE_IF_POSSIBLE | TSF_OVERWRITE_EXIST | TSF_USE_FULL_ACCESS, S_OK},
      {TSF_NORMAL, E_ABORT},
      {~static_cast<DWORD>(TSF_DELETE_RECYCLE_IF_POSSIBLE), E_ABORT},
  };
  RecycleOnlySink own;
  IFileOperationProgressSink* const sink = own.get();
  for (const Case& c : cases) {
    EXPECT_EQ(sink->PreDeleteItem(c.flags, nullptr), c.answer) << hex(c.flags);
  }
  EXPECT_EQ(own.report().refused, 2);

  // Every notification lets the operation go on.
  EXPECT_EQ(sink->StartOperations(), S_OK);
  EXPECT_EQ(sink->FinishOperations(E_FAIL), S_OK);
  EXPECT_EQ(sink->PreRenameItem(0, nullptr, L"x"), S_OK);
  EXPECT_EQ(sink->PostRenameItem(0, nullptr, L"x", S_OK, nullptr), S_OK);
  EXPECT_EQ(sink->PreMoveItem(0, nullptr, nullptr, L"x"), S_OK);
  EXPECT_EQ(sink->PostMoveItem(0, nullptr, nullptr, L"x", S_OK, nullptr), S_OK);
  EXPECT_EQ(sink->PreCopyItem(0, nullptr, nullptr, L"x"), S_OK);
  EXPECT_EQ(sink->PostCopyItem(0, nullptr, nullptr, L"x", S_OK, nullptr), S_OK);
  EXPECT_EQ(sink->PostDeleteItem(0, nullptr, E_FAIL, nullptr), S_OK);
  EXPECT_EQ(sink->PreNewItem(0, nullptr, L"x"), S_OK);
  EXPECT_EQ(sink->PostNewItem(0, nullptr, L"x", nullptr, 0, S_OK, nullptr), S_OK);
  EXPECT_EQ(sink->UpdateProgress(10, 5), S_OK);
  EXPECT_EQ(sink->ResetTimer(), S_OK);
  EXPECT_EQ(sink->PauseTimer(), S_OK);
  EXPECT_EQ(sink->ResumeTimer(), S_OK);
}

// The shell hands over the item's new place in the Recycle Bin once it is
// deleted; without one it was destroyed, whatever was announced before.
TEST(RecycleOnlySinkTest, WhatADeletionLeftIsReported) {
  // Any object stands for the new item: the sink only looks whether there is one.
  RecycleOnlySink stand;
  IShellItem* const binItem = reinterpret_cast<IShellItem*>(stand.get());
  struct Case {
    std::string name;
    HRESULT result;
    IShellItem* newItem;
    DeletionReport report;
  };
  const std::vector<Case> cases = {
      {"recycled", S_OK, binItem, {0, 1, 0, 0}},
      {"destroyed", S_OK, nullptr, {0, 0, 1, 0}},
      {"failed", E_ACCESSDENIED, nullptr, {0, 0, 0, E_ACCESSDENIED}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecycleOnlySink own;
    EXPECT_EQ(
        own.get()->PostDeleteItem(TSF_DELETE_RECYCLE_IF_POSSIBLE, nullptr, c.result, c.newItem),
        S_OK);
    EXPECT_EQ(own.report().refused, c.report.refused);
    EXPECT_EQ(own.report().recycled, c.report.recycled);
    EXPECT_EQ(own.report().destroyed, c.report.destroyed);
    EXPECT_EQ(own.report().failure, c.report.failure);
  }
  // The first failure stays.
  RecycleOnlySink own;
  own.get()->PostDeleteItem(0, nullptr, E_ACCESSDENIED, nullptr);
  own.get()->PostDeleteItem(0, nullptr, E_FAIL, nullptr);
  EXPECT_EQ(own.report().failure, E_ACCESSDENIED);
}

TEST(RecycleBinMoverTest, TheShellAsksNoRoutineQuestionButWarnsBeforeDestroying) {
  const unsigned long flags = recycleFlags();
  for (const unsigned long wanted : std::initializer_list<unsigned long>{
           FOF_ALLOWUNDO, FOF_NOERRORUI, FOF_NOCONFIRMATION, FOF_WANTNUKEWARNING,
           FOFX_RECYCLEONDELETE, FOFX_EARLYFAILURE}) {
    EXPECT_EQ(flags & wanted, wanted) << hex(static_cast<uint32_t>(wanted));
  }
  // FOF_SILENT and FOF_NOCONFIRMMKDIR would make it FOF_NO_UI, which drops the warning.
  EXPECT_NE(flags & FOF_NO_UI, static_cast<unsigned long>(FOF_NO_UI));
  EXPECT_EQ(flags, 0x184450u);
}

// ---------------------------------------------------------------------------
// The mover with a fake shell

// How the fake shell answers each step.
struct Script {
  unsigned drive = DRIVE_FIXED;
  HRESULT initialize = S_OK;
  HRESULT identify = S_OK;
  HRESULT displayName = S_OK;
  std::wstring namesInstead;  // the item stands for this path instead of the one asked
  HRESULT create = S_OK;
  HRESULT setFlags = S_OK;
  HRESULT deleteItem = S_OK;
  HRESULT failBeforeAnnouncing = S_OK;  // PerformOperations fails before asking the sink
  DWORD announce = TSF_DELETE_RECYCLE_IF_POSSIBLE;  // flags the deletion is announced with
  HRESULT afterRefusal = E_ABORT;                   // PerformOperations' answer when refused
  bool removes = true;                              // whether an allowed deletion takes the item
  bool reportsDeletion = true;                      // whether PostDeleteItem is called
  HRESULT deleteResult = S_OK;                      // what PostDeleteItem is told
  bool recycles = true;          // PostDeleteItem hands over the item in the bin, else none
  HRESULT performResult = S_OK;  // PerformOperations' answer after deleting
  HRESULT checkAborted = S_OK;
  BOOL reportAborted = FALSE;  // report an abort even when nothing was refused
};

// A fake shell: records every call in order, parses a path the way Win32
// does (GetFullPathNameW drops a final dot or space) and moves an allowed
// item into its own "bin" folder, as the Recycle Bin would.
class FakeShell {
 public:
  FakeShell(Script script, fs::path bin)
      : script_(std::move(script)), bin_(std::move(bin)), binItem_(*this, L"") {}

  std::vector<std::string> journal;
  // Called when the operation runs, before the sink is asked.
  std::function<void()> whilePerforming;

  ShellCalls calls() {
    return {
        [this](void* reserved, unsigned long apartment) -> long {
          journal.push_back(std::string("CoInitializeEx(") + (reserved ? "reserved" : "null") +
                            ", " + hex(apartment) + ")");
          return script_.initialize;
        },
        [this] { journal.push_back("CoUninitialize"); },
        [this](const GUID& classId, IUnknown* outer, unsigned long context, const GUID& iid,
               void** object) -> long {
          const bool expected = IsEqualGUID(classId, CLSID_FileOperation) && outer == nullptr &&
                                context == CLSCTX_INPROC_SERVER &&
                                IsEqualGUID(iid, IID_IFileOperation);
          journal.push_back(expected ? "CoCreateInstance(FileOperation)"
                                     : "CoCreateInstance(something else)");
          *object = nullptr;
          if (!expected) return REGDB_E_CLASSNOTREG;
          if (FAILED(script_.create)) return script_.create;
          operation_ = std::make_unique<Operation>(*this);
          *object = static_cast<IFileOperation*>(operation_.get());
          return S_OK;
        },
        [this](const wchar_t* path, IBindCtx* bindContext, const GUID& iid, void** item) -> long {
          const bool expected = bindContext == nullptr && IsEqualGUID(iid, IID_IShellItem);
          journal.push_back("SHCreateItemFromParsingName(" + platform::fromWide(path) +
                            (expected ? ")" : ", something else)"));
          *item = nullptr;
          if (!expected) return E_NOINTERFACE;
          if (FAILED(script_.identify)) return script_.identify;
          std::wstring parsed = script_.namesInstead;
          if (parsed.empty()) {
            wchar_t full[MAX_PATH];
            const DWORD n = GetFullPathNameW(path, MAX_PATH, full, nullptr);
            if (n == 0 || n >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
            parsed.assign(full, n);
          }
          item_ = std::make_unique<Item>(*this, std::move(parsed));
          *item = static_cast<IShellItem*>(item_.get());
          return S_OK;
        },
        [this](const wchar_t*) -> unsigned {
          journal.push_back("GetDriveType");
          return script_.drive;
        },
    };
  }

  // References still held on the fake objects once the mover returned.
  ULONG operationReferences() const { return operation_ ? operation_->references : 0; }
  ULONG itemReferences() const { return item_ ? item_->references : 0; }

 private:
  class Item final : public IShellItem {
   public:
    Item(FakeShell& shell, std::wstring path) : path(std::move(path)), shell_(shell) {}
    ULONG references = 1;
    const std::wstring path;  // the file-system path it stands for

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
      shell_.journal.push_back("item QueryInterface");
      *object = nullptr;
      return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
      shell_.journal.push_back("item AddRef");
      return ++references;
    }
    ULONG STDMETHODCALLTYPE Release() override {
      shell_.journal.push_back("item Release");
      return --references;
    }
    HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx*, REFGUID, REFIID, void**) override {
      return unexpected("BindToHandler");
    }
    HRESULT STDMETHODCALLTYPE GetParent(IShellItem**) override { return unexpected("GetParent"); }
    HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN form, LPWSTR* name) override {
      shell_.journal.push_back(form == SIGDN_FILESYSPATH ? "item GetDisplayName(FILESYSPATH)"
                                                         : "item GetDisplayName(other)");
      *name = nullptr;
      if (FAILED(shell_.script_.displayName)) return shell_.script_.displayName;
      const size_t bytes = (path.size() + 1) * sizeof(wchar_t);
      *name = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
      if (*name == nullptr) return E_OUTOFMEMORY;
      std::memcpy(*name, path.c_str(), bytes);
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAttributes(SFGAOF, SFGAOF*) override {
      return unexpected("GetAttributes");
    }
    HRESULT STDMETHODCALLTYPE Compare(IShellItem*, SICHINTF, int*) override {
      return unexpected("Compare");
    }

   private:
    HRESULT unexpected(const char* method) {
      shell_.journal.push_back(std::string("item ") + method);
      return E_NOTIMPL;
    }
    FakeShell& shell_;
  };

  class Operation final : public IFileOperation {
   public:
    explicit Operation(FakeShell& shell) : shell_(shell) {}
    ULONG references = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
      shell_.journal.push_back("operation QueryInterface");
      *object = nullptr;
      return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
      shell_.journal.push_back("operation AddRef");
      return ++references;
    }
    ULONG STDMETHODCALLTYPE Release() override {
      shell_.journal.push_back("operation Release");
      return --references;
    }
    HRESULT STDMETHODCALLTYPE SetOperationFlags(DWORD flags) override {
      shell_.journal.push_back("SetOperationFlags(" + hex(flags) + ")");
      return shell_.script_.setFlags;
    }
    HRESULT STDMETHODCALLTYPE DeleteItem(IShellItem* item,
                                         IFileOperationProgressSink* sink) override {
      const bool known = item == shell_.item_.get();
      shell_.journal.push_back(std::string("DeleteItem(") + (known ? "the item" : "another item") +
                               (sink != nullptr ? ", a sink)" : ", no sink)"));
      if (FAILED(shell_.script_.deleteItem)) return shell_.script_.deleteItem;
      item_ = item;
      sink_ = sink;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PerformOperations() override {
      shell_.journal.push_back("PerformOperations");
      if (shell_.whilePerforming) shell_.whilePerforming();
      const Script& script = shell_.script_;
      if (FAILED(script.failBeforeAnnouncing)) return script.failBeforeAnnouncing;
      if (item_ == nullptr || sink_ == nullptr) return E_UNEXPECTED;
      // The shell asks the item's sink before it deletes, as Windows does.
      const HRESULT answer = sink_->PreDeleteItem(script.announce, item_);
      shell_.journal.push_back("PreDeleteItem(" + hex(script.announce) + ") = " + hex(answer));
      if (FAILED(answer)) {
        aborted_ = true;
        return script.afterRefusal;
      }
      // What the item stands for goes, whatever path the mover asked for.
      if (script.removes) {
        const fs::path from(shell_.item_->path);
        fs::rename(from, shell_.bin_ / from.filename());
      }
      if (script.reportsDeletion) {
        shell_.journal.push_back(std::string("PostDeleteItem(") + hex(script.deleteResult) +
                                 (script.recycles ? ", the item in the bin)" : ", no item)"));
        sink_->PostDeleteItem(script.announce, item_, script.deleteResult,
                              script.recycles ? &shell_.binItem_ : nullptr);
      }
      return script.performResult;
    }
    HRESULT STDMETHODCALLTYPE GetAnyOperationsAborted(BOOL* aborted) override {
      shell_.journal.push_back("GetAnyOperationsAborted");
      if (FAILED(shell_.script_.checkAborted)) return shell_.script_.checkAborted;
      *aborted = aborted_ || shell_.script_.reportAborted;
      return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Advise(IFileOperationProgressSink*, DWORD*) override {
      return unexpected("Advise");
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return unexpected("Unadvise"); }
    HRESULT STDMETHODCALLTYPE SetProgressMessage(LPCWSTR) override {
      return unexpected("SetProgressMessage");
    }
    HRESULT STDMETHODCALLTYPE SetProgressDialog(IOperationsProgressDialog*) override {
      return unexpected("SetProgressDialog");
    }
    HRESULT STDMETHODCALLTYPE SetProperties(IPropertyChangeArray*) override {
      return unexpected("SetProperties");
    }
    HRESULT STDMETHODCALLTYPE SetOwnerWindow(HWND) override { return unexpected("SetOwnerWindow"); }
    HRESULT STDMETHODCALLTYPE ApplyPropertiesToItem(IShellItem*) override {
      return unexpected("ApplyPropertiesToItem");
    }
    HRESULT STDMETHODCALLTYPE ApplyPropertiesToItems(IUnknown*) override {
      return unexpected("ApplyPropertiesToItems");
    }
    HRESULT STDMETHODCALLTYPE RenameItem(IShellItem*, LPCWSTR,
                                         IFileOperationProgressSink*) override {
      return unexpected("RenameItem");
    }
    HRESULT STDMETHODCALLTYPE RenameItems(IUnknown*, LPCWSTR) override {
      return unexpected("RenameItems");
    }
    HRESULT STDMETHODCALLTYPE MoveItem(IShellItem*, IShellItem*, LPCWSTR,
                                       IFileOperationProgressSink*) override {
      return unexpected("MoveItem");
    }
    HRESULT STDMETHODCALLTYPE MoveItems(IUnknown*, IShellItem*) override {
      return unexpected("MoveItems");
    }
    HRESULT STDMETHODCALLTYPE CopyItem(IShellItem*, IShellItem*, LPCWSTR,
                                       IFileOperationProgressSink*) override {
      return unexpected("CopyItem");
    }
    HRESULT STDMETHODCALLTYPE CopyItems(IUnknown*, IShellItem*) override {
      return unexpected("CopyItems");
    }
    HRESULT STDMETHODCALLTYPE DeleteItems(IUnknown*) override { return unexpected("DeleteItems"); }
    HRESULT STDMETHODCALLTYPE NewItem(IShellItem*, DWORD, LPCWSTR, LPCWSTR,
                                      IFileOperationProgressSink*) override {
      return unexpected("NewItem");
    }

   private:
    HRESULT unexpected(const char* method) {
      shell_.journal.push_back(std::string("operation ") + method);
      return E_NOTIMPL;
    }
    FakeShell& shell_;
    IShellItem* item_ = nullptr;  // borrowed from the mover until it releases the item
    IFileOperationProgressSink* sink_ = nullptr;
    bool aborted_ = false;
  };

  Script script_;
  fs::path bin_;
  Item binItem_;  // the item's new place, as PostDeleteItem hands it over
  std::unique_ptr<Operation> operation_;
  std::unique_ptr<Item> item_;
};

using Journal = std::vector<std::string>;

Journal concat(std::initializer_list<Journal> parts) {
  Journal all;
  for (const Journal& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct MoverCase {
  std::string name;
  Script script;
  std::string error;  // empty: the move succeeds
  Journal journal;
  std::string pathSuffix = "";  // appended to the item's path
  bool inBin = false;           // the fake shell moved the item, whatever it reported
};

TEST(RecycleBinMoverTest, EachStepFailsAloneAndReleasesWhatWasObtained) {
  const TempDir root;
  const fs::path item = root / "project" / "cache.bin";
  writeFile(root / "project" / "other.bin", "another file");
  const std::string path = item.string();

  const Journal initialized = {"GetDriveType", "CoInitializeEx(null, 0x00000002)"};
  const Journal identified = concat({initialized, {"SHCreateItemFromParsingName(" + path + ")"}});
  const Journal proved = concat({identified, {"item GetDisplayName(FILESYSPATH)"}});
  const Journal opened = concat({proved, {"CoCreateInstance(FileOperation)"}});
  const Journal flagged = concat({opened, {"SetOperationFlags(0x00184450)"}});
  const Journal queued = concat({flagged, {"DeleteItem(the item, a sink)"}});
  const Journal performed = concat({queued, {"PerformOperations"}});
  const Journal allowed = concat({performed, {"PreDeleteItem(0x00000080) = 0x00000000"}});
  const Journal refused = concat({performed, {"PreDeleteItem(0x00000000) = 0x80004004"}});
  const Journal recycled = concat({allowed, {"PostDeleteItem(0x00000000, the item in the bin)"}});
  const Journal destroyed = concat({allowed, {"PostDeleteItem(0x00000000, no item)"}});
  const Journal checked = concat({recycled, {"GetAnyOperationsAborted"}});
  const Journal releaseAll = {"operation Release", "item Release", "CoUninitialize"};
  const Journal releaseItem = {"item Release", "CoUninitialize"};

  auto with = [](auto change) {
    Script script;
    change(script);
    return script;
  };
  const std::vector<MoverCase> cases = {
      {"moved", {}, "", concat({checked, releaseAll}), "", true},
      {"COM already initialised on the thread", with([](Script& s) { s.initialize = S_FALSE; }), "",
       concat({checked, releaseAll}), "", true},
      {"NUL in the path", {}, "invalid argument", {}, std::string(1, '\0') + "x"},
      {"a drive without a Recycle Bin",
       with([](Script& s) { s.drive = DRIVE_REMOTE; }),
       "this drive has no Recycle Bin; nothing was moved",
       {"GetDriveType"}},
      {"a removable drive",
       with([](Script& s) { s.drive = DRIVE_REMOVABLE; }),
       "this drive has no Recycle Bin; nothing was moved",
       {"GetDriveType"}},
      {"COM belongs to another apartment",
       with([](Script& s) { s.initialize = RPC_E_CHANGED_MODE; }),
       "initialize Windows Shell failed (HRESULT 0x80010106)", initialized},
      {"path no longer exists", with([](Script& s) { s.identify = HRESULT_FROM_WIN32(2); }),
       "identify the file or folder failed (HRESULT 0x80070002)",
       concat({identified, {"CoUninitialize"}})},
      {"the item's path unreadable", with([](Script& s) { s.displayName = E_FAIL; }),
       "identify the file or folder failed (HRESULT 0x80004005)", concat({proved, releaseItem})},
      {"the item stands for another file",
       with([&](Script& s) { s.namesInstead = (root / "project" / "other.bin").wstring(); }),
       "the Windows shell cannot address this name; nothing was moved",
       concat({proved, releaseItem})},
      {"no file operation", with([](Script& s) { s.create = REGDB_E_CLASSNOTREG; }),
       "open Windows file operation failed (HRESULT 0x80040154)", concat({opened, releaseItem})},
      {"flags refused", with([](Script& s) { s.setFlags = E_INVALIDARG; }),
       "require the Recycle Bin failed (HRESULT 0x80070057)", concat({flagged, releaseAll})},
      {"deletion not queued", with([](Script& s) { s.deleteItem = E_OUTOFMEMORY; }),
       "prepare Recycle Bin move failed (HRESULT 0x8007000e)", concat({queued, releaseAll})},
      {"operation failed", with([](Script& s) { s.failBeforeAnnouncing = E_ACCESSDENIED; }),
       "move to Recycle Bin failed (HRESULT 0x80070005)", concat({performed, releaseAll})},
      {"permanent deletion refused, shell reports the refusal",
       with([](Script& s) { s.announce = TSF_NORMAL; }),
       "move to Recycle Bin failed (HRESULT 0x80004004)", concat({refused, releaseAll})},
      {"permanent deletion refused, shell reports an abort", with([](Script& s) {
         s.announce = TSF_NORMAL;
         s.afterRefusal = S_OK;
       }),
       "Windows did not complete the move to the Recycle Bin",
       concat({refused, {"GetAnyOperationsAborted"}, releaseAll})},
      {"destroyed although announced as recycled", with([](Script& s) { s.recycles = false; }),
       "Windows deleted it instead of moving it to the Recycle Bin",
       concat({destroyed, releaseAll}), "", true},
      {"destroyed, and the operation reports a failure", with([](Script& s) {
         s.recycles = false;
         s.performResult = E_FAIL;
       }),
       "Windows deleted it instead of moving it to the Recycle Bin",
       concat({destroyed, releaseAll}), "", true},
      {"gone without a word of where", with([](Script& s) { s.reportsDeletion = false; }),
       "Windows removed it without reporting it in the Recycle Bin",
       concat({allowed, {"GetAnyOperationsAborted"}, releaseAll}), "", true},
      {"abort flag unreadable", with([](Script& s) { s.checkAborted = E_FAIL; }),
       "check Recycle Bin move failed (HRESULT 0x80004005)", concat({checked, releaseAll}), "",
       true},
      {"aborted", with([](Script& s) { s.reportAborted = TRUE; }),
       "Windows did not complete the move to the Recycle Bin", concat({checked, releaseAll}), "",
       true},
      {"reported success but the item stays", with([](Script& s) { s.removes = false; }),
       "Windows did not remove the file or folder from its original location",
       concat({checked, releaseAll})},
  };
  for (const MoverCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path bin = root / "bin";
    writeFile(item, "cached bytes");
    fs::create_directories(bin);
    FakeShell shell(c.script, bin);

    auto held = platform::HeldPath::open((root / "project").string());
    ASSERT_TRUE(held.has_value()) << held.error().message();
    const auto checkedNow = held->entryStatus("cache.bin");
    ASSERT_TRUE(checkedNow.has_value()) << checkedNow.error().message();
    const ReviewedTarget target{*held, "cache.bin", path + c.pathSuffix, *checkedNow};
    const Status status = moveToTrashWith(target, shell.calls());

    if (c.error.empty()) {
      EXPECT_TRUE(status.has_value()) << status.error().message();
    } else {
      ASSERT_FALSE(status.has_value());
      // Windows adds its words for a failure code.
      EXPECT_EQ(status.error().message().substr(0, c.error.size()), c.error);
    }
    EXPECT_EQ(readFile(c.inBin ? bin / "cache.bin" : item), "cached bytes");
    EXPECT_EQ(fs::exists(item), !c.inBin);
    EXPECT_EQ(readFile(root / "project" / "other.bin"), "another file");
    EXPECT_EQ(shell.journal, c.journal);
    EXPECT_EQ(shell.operationReferences(), 0u);
    EXPECT_EQ(shell.itemReferences(), 0u);
    fs::remove_all(bin);
  }
}

// Win32 parsing, and the shell's with it, drops a final dot or space from a
// name: handed "proj\out.", the shell would move the user's "proj\out". The
// mover refuses before the shell is asked anything, and moves nothing.
TEST(RecycleBinMoverTest, ANameTheShellWouldReadAsItsSiblingIsRefusedBeforeTheShell) {
  struct Case {
    std::string target;   // what the clean re-checked, below the scan folder
    std::string sibling;  // what Win32 reads it as
    std::string message;
  };
  const std::vector<Case> cases = {
      {"proj/out.", "proj/out", "the Windows shell cannot address this name; nothing was moved"},
      {"proj/cmake-build-x ", "proj/cmake-build-x",
       "the Windows shell cannot address this name; nothing was moved"},
      {"app./node_modules", "app/node_modules",
       "the Windows shell cannot address this name; nothing was moved"},
      {"proj/" + std::string(240, 'x'), "",
       "the path is too long for the Windows shell; "
       "nothing was moved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const TempDir root;
    const fs::path scan = root / "scan";
    ASSERT_EQ(writeFileAsNamed(scan / c.target / "CMakeCache.txt", "build tree"), "");
    if (!c.sibling.empty()) writeFile(scan / c.sibling / "thesis-final.docx", "years of work");
    fs::create_directories(root / "bin");
    FakeShell shell(Script{}, root / "bin");

    auto held = platform::HeldPath::open(scan.string());
    ASSERT_TRUE(held.has_value()) << held.error().message();
    const fs::path relative = fs::path(c.target).make_preferred();
    for (auto it = relative.begin(); std::next(it) != relative.end(); ++it) {
      ASSERT_TRUE(held->enter(it->string()));
    }
    const std::string name = relative.filename().string();
    const auto checked = held->entryStatus(name);
    ASSERT_TRUE(checked.has_value()) << checked.error().message();
    const std::string path = (scan / relative).string();
    const Status status =
        moveToTrashWith(ReviewedTarget{*held, name, path, *checked}, shell.calls());

    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message(), c.message);
    EXPECT_EQ(shell.journal, Journal{});
    if (!c.sibling.empty()) {
      EXPECT_EQ(readFile(scan / c.sibling / "thesis-final.docx"), "years of work");
    }
    EXPECT_TRUE(held->entryStatus(name).has_value());
  }
}

// ---------------------------------------------------------------------------
// The system shell

bool runningUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Whether `folder` can now be opened for deletion, which a rename or move of
// it needs; the error code when it cannot.
DWORD openForDeletion(const fs::path& folder) {
  const HANDLE handle = CreateFileW(folder.wstring().c_str(), DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(handle);
  return ERROR_SUCCESS;
}

TEST(RecycleBinMoverTest, EveryFolderAboveTheItemIsHeldWhileTheShellMovesIt) {
  const TempDir root;
  const fs::path scanned = root / "scan";
  const std::vector<fs::path> folders = {scanned, scanned / "a", scanned / "a" / "b"};
  writeFile(folders.back() / "cache.bin", "cached bytes");
  fs::create_directories(root / "bin");
  FakeShell shell(Script{}, root / "bin");
  std::vector<DWORD> during;
  shell.whilePerforming = [&] {
    for (const fs::path& folder : folders) during.push_back(openForDeletion(folder));
  };
  Status status;
  {
    auto held = platform::HeldPath::open(scanned.string());
    ASSERT_TRUE(held.has_value()) << held.error().message();
    ASSERT_TRUE(held->enter("a").has_value());
    ASSERT_TRUE(held->enter("b").has_value());
    const auto checked = held->entryStatus("cache.bin");
    ASSERT_TRUE(checked.has_value()) << checked.error().message();
    const ReviewedTarget target{*held, "cache.bin", (folders.back() / "cache.bin").string(),
                                *checked};
    status = moveToTrashWith(target, shell.calls());
  }

  EXPECT_TRUE(status.has_value()) << status.error().message();
  EXPECT_EQ(readFile(root / "bin" / "cache.bin"), "cached bytes");
  // Nobody could have renamed or replaced a folder on the way meanwhile.
  EXPECT_EQ(during, std::vector<DWORD>(folders.size(), ERROR_SHARING_VIOLATION));
  // The hold ends with the chain.
  for (const fs::path& folder : folders) EXPECT_EQ(openForDeletion(folder), ERROR_SUCCESS);
}

TEST(RecycleBinMoverTest, SystemShellMovesTheFileOrLeavesItWhole) {
  const TempDir root;
  const fs::path item = root / "old.log";
  writeFile(item, "log lines");
  auto held = platform::HeldPath::open(root.str());
  ASSERT_TRUE(held.has_value()) << held.error().message();
  const auto checked = held->entryStatus("old.log");
  ASSERT_TRUE(checked.has_value()) << checked.error().message();

  const Status status = moveToTrash(ReviewedTarget{*held, "old.log", item.string(), *checked}, "");

  if (runningUnderWine()) {
    // Wine's shell item names the file, so the mover goes on; Wine creates the
    // file operation but implements none of its methods.
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message(),
              "require the Recycle Bin failed (HRESULT 0x80004001): not implemented");
    EXPECT_EQ(readFile(item), "log lines");
  } else {
    EXPECT_TRUE(status.has_value()) << status.error().message();
    EXPECT_FALSE(fs::exists(item));
  }
}

}  // namespace
}  // namespace dravik
