// The drop target that takes files dragged onto a window from the web view: what it reports for
// a drag that enters, moves between the window's parts, leaves or drops, and how it replaces the
// drop targets registered on the window's child windows.
#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "dragged_files.hpp"
#include "drop_target.hpp"
#include "text.hpp"

namespace {

using lumivar::test::DraggedFiles;
using oriel::WindowEvent;
using oriel::WindowEventKind;
using oriel::win32::FileDropTarget;

// QueryInterface of a stand-in object that offers IUnknown and one interface of its own.
template <typename Self>
HRESULT query_self(Self* self, REFIID asked, REFIID offered, void** out) {
  if (IsEqualIID(asked, IID_IUnknown) || IsEqualIID(asked, offered)) {
    *out = self;
    self->AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// A drop target whose events are recorded and whose deferred work runs when the test says so,
// as the window's next turn would.
struct Target {
  Target()
      : target(new FileDropTarget(
            [this](const WindowEvent& e) { events.push_back(e); },
            [this](std::function<void()> task) { later.push_back(std::move(task)); })) {}
  ~Target() {
    next_turn();
    target->Release();
  }
  void next_turn() {
    while (!later.empty()) {
      auto task = std::move(later.front());
      later.pop_front();
      task();
    }
  }
  std::vector<WindowEvent> take() { return std::exchange(events, {}); }

  DWORD enter(IDataObject* data,
              DWORD allowed = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK) {
    target->DragEnter(data, MK_LBUTTON, POINTL{10, 10}, &allowed);
    return allowed;
  }
  DWORD over(DWORD allowed = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK) {
    target->DragOver(MK_LBUTTON, POINTL{12, 12}, &allowed);
    return allowed;
  }
  DWORD drop(IDataObject* data,
             DWORD allowed = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK) {
    target->Drop(data, 0, POINTL{12, 12}, &allowed);
    return allowed;
  }

  std::vector<WindowEvent> events;
  std::deque<std::function<void()>> later;
  FileDropTarget* target;
};

const std::vector<std::wstring> kFiles = {L"C:\\users\\me\\Desktop\\report 2024.pdf",
                                          L"C:\\users\\me\\Desktop\\\u00e9t\u00e9 \u65e5\u672c",
                                          L"\\\\server\\share\\notes.txt"};
const oriel::FilePaths kPaths({"C:\\users\\me\\Desktop\\report 2024.pdf",
                               "C:\\users\\me\\Desktop\\\u00e9t\u00e9 \u65e5\u672c",
                               "\\\\server\\share\\notes.txt"});

TEST(FileDrop, HoverThenDropCarryTheFullPaths) {
  Target t;
  DraggedFiles files(kFiles);
  EXPECT_EQ(t.enter(&files), static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_EQ(t.over(), static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_EQ(t.drop(&files), static_cast<DWORD>(DROPEFFECT_COPY));
  t.next_turn();
  const auto events = t.take();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, WindowEventKind::FileDropHover);
  EXPECT_EQ(events[0].payload, oriel::WindowEventPayload(kPaths));
  EXPECT_EQ(events[1].kind, WindowEventKind::FileDrop);
  EXPECT_EQ(events[1].payload, oriel::WindowEventPayload(kPaths));
}

TEST(FileDrop, LeavingTheWindowCancels) {
  Target t;
  DraggedFiles files(kFiles);
  t.enter(&files);
  t.take();
  t.target->DragLeave();
  EXPECT_TRUE(t.take().empty());  // it might come back within the window
  t.next_turn();
  const auto events = t.take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, WindowEventKind::FileDropCancelled);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(events[0].payload));

  // A new drag afterwards is announced again.
  t.enter(&files);
  EXPECT_EQ(t.take().size(), 1u);
}

TEST(FileDrop, MovingBetweenTheWindowsPartsIsOneDrag) {
  Target t;
  DraggedFiles files(kFiles);
  t.enter(&files);        // the frame
  t.target->DragLeave();  // ... into the web view's window, which has the same target
  t.enter(&files);
  t.next_turn();
  t.target->DragLeave();
  t.enter(&files);
  EXPECT_EQ(t.drop(&files), static_cast<DWORD>(DROPEFFECT_COPY));
  t.next_turn();
  const auto events = t.take();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, WindowEventKind::FileDropHover);
  EXPECT_EQ(events[1].kind, WindowEventKind::FileDrop);
}

TEST(FileDrop, DragsWithoutFilesAreNotOurs) {
  Target t;
  DraggedFiles text({}, false);
  DraggedFiles empty({});
  for (IDataObject* data : {static_cast<IDataObject*>(&text), static_cast<IDataObject*>(&empty)}) {
    EXPECT_EQ(t.enter(data), static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(t.over(), static_cast<DWORD>(DROPEFFECT_NONE));
    t.target->DragLeave();
    t.next_turn();
    EXPECT_EQ(t.drop(data), static_cast<DWORD>(DROPEFFECT_NONE));
  }
  EXPECT_TRUE(t.take().empty());
}

TEST(FileDrop, FilesAreCopiedOrLinkedNeverMoved) {
  Target t;
  DraggedFiles files(kFiles);
  EXPECT_EQ(t.enter(&files, DROPEFFECT_LINK | DROPEFFECT_MOVE),
            static_cast<DWORD>(DROPEFFECT_LINK));
  EXPECT_EQ(t.over(DROPEFFECT_MOVE), static_cast<DWORD>(DROPEFFECT_NONE));
}

TEST(FileDrop, NothingIsReportedAfterTheWindowWentAway) {
  Target t;
  DraggedFiles files(kFiles);
  t.enter(&files);
  t.take();
  t.target->DragLeave();
  t.target->detach();
  t.next_turn();
  t.enter(&files);
  t.drop(&files);
  EXPECT_TRUE(t.take().empty());
}

// A drop target that only counts its references, standing in for the web view's own.
class CountingTarget final : public IDropTarget {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    return query_self(this, riid, IID_IDropTarget, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD*) override { return S_OK; }
  ULONG references = 1;
};

TEST(FileDrop, TheWindowsChildrenGetOurTargetInsteadOfTheirOwn) {
  ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
  HWND window = CreateWindowExW(0, L"STATIC", L"main", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  HWND view = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, window,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  HWND inner = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, view,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_TRUE(window && view && inner);

  CountingTarget engine;
  ASSERT_EQ(RegisterDragDrop(inner, &engine), S_OK);
  ASSERT_GT(engine.references, 1u);

  Target ours;
  EXPECT_EQ(oriel::win32::accept_file_drops(window, ours.target), S_OK);
  EXPECT_EQ(oriel::win32::take_over_file_drops(window, ours.target), 2);
  EXPECT_EQ(engine.references, 1u);  // the engine's registration is gone
  // Each of the three windows has a target now, ours: registering another is refused.
  for (HWND w : {window, view, inner})
    EXPECT_EQ(RegisterDragDrop(w, &engine), DRAGDROP_E_ALREADYREGISTERED);
  EXPECT_EQ(engine.references, 1u);

  oriel::win32::release_file_drops(window);
  for (HWND w : {window, view, inner}) EXPECT_EQ(RevokeDragDrop(w), DRAGDROP_E_NOTREGISTERED);
  DestroyWindow(window);
  OleUninitialize();
}

}  // namespace
