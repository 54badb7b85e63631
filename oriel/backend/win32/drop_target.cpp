/*
 * Turns OLE drag callbacks into calls on a drop tracker, which is given the emit function.
 * DragEnter reads the file list and announces it, DragOver only repeats the effect, and DragLeave
 * or Drop ends the hover. The target is reference counted and deletes itself. Separate functions
 * register it on a window and its children, so one object with one tracker can serve them all.
 */
#include "drop_target.hpp"

#include <shellapi.h>

#include "text.hpp"

namespace oriel::win32 {

std::vector<std::string> dragged_files(IDataObject* data) {
  std::vector<std::string> paths;
  if (!data) return paths;
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return paths;
  if (medium.tymed == TYMED_HGLOBAL) {
    if (auto drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
      const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        if (length == 0) continue;
        // The length excludes the terminator that DragQueryFileW writes, so a 10-character path
        // needs a buffer of 11; the resize then cuts it back to 10.
        std::wstring path(length + 1, L'\0');
        path.resize(DragQueryFileW(drop, i, path.data(), length + 1));
        if (!path.empty()) paths.push_back(narrow(path));
      }
      GlobalUnlock(medium.hGlobal);
    }
  }
  // A successful GetData makes the medium ours to release, whatever type it turned out to have.
  ReleaseStgMedium(&medium);
  return paths;
}

FileDropTarget::FileDropTarget(Emit emit, Defer defer)
    : defer_(std::move(defer)), drops_(std::move(emit)) {}

void FileDropTarget::detach() { drops_.detach(); }

HRESULT STDMETHODCALLTYPE FileDropTarget::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropTarget)) {
    *out = static_cast<IDropTarget*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE FileDropTarget::AddRef() { return ++references_; }

ULONG STDMETHODCALLTYPE FileDropTarget::Release() {
  // The count is kept in a local because the member may not be read once the object is deleted.
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

// Files are copied or linked, never moved, by dropping them here.
DWORD FileDropTarget::effect_for(DWORD allowed, bool files) {
  if (!files) return DROPEFFECT_NONE;
  // Copy wins when the source allows both; a source that allows only a move gets no drop.
  if (allowed & DROPEFFECT_COPY) return DROPEFFECT_COPY;
  if (allowed & DROPEFFECT_LINK) return DROPEFFECT_LINK;
  return DROPEFFECT_NONE;
}

HRESULT STDMETHODCALLTYPE FileDropTarget::DragEnter(IDataObject* data, DWORD, POINTL,
                                                    DWORD* effect) {
  // The same drag moved from one part of the window to another: nothing new for the page.
  if (!drops_.back()) {
    drops_.begin();
    drops_.hover(dragged_files(data));
  }
  if (effect) *effect = effect_for(*effect, drops_.announced());
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FileDropTarget::DragOver(DWORD, POINTL, DWORD* effect) {
  if (effect) *effect = effect_for(*effect, drops_.announced());
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FileDropTarget::DragLeave() {
  if (!drops_.announced()) return S_OK;
  const std::uint64_t turn = drops_.leave();
  // The settling task holds its own reference, so the target still exists when the task runs after
  // everyone else let go.
  AddRef();
  auto settle = [this, turn] {
    drops_.settle(turn);
    Release();
  };
  if (defer_) {
    defer_(std::move(settle));
  } else {
    settle();
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FileDropTarget::Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) {
  auto paths = dragged_files(data);
  if (effect) *effect = effect_for(*effect, !paths.empty());
  drops_.drop(std::move(paths));
  return S_OK;
}

HRESULT accept_file_drops(HWND window, IDropTarget* target) {
  // RegisterDragDrop refuses a window that already has a target, so the old one goes first.
  RevokeDragDrop(window);
  return RegisterDragDrop(window, target);
}

namespace {

struct TakeOver {
  IDropTarget* target;
  int registered = 0;
};

BOOL CALLBACK take_over_child(HWND child, LPARAM data) {
  auto* take_over = reinterpret_cast<TakeOver*>(data);
  RevokeDragDrop(child);
  if (SUCCEEDED(RegisterDragDrop(child, take_over->target))) ++take_over->registered;
  // TRUE keeps the enumeration going even when a child refused the registration; that child is
  // just not counted.
  return TRUE;
}

BOOL CALLBACK release_child(HWND child, LPARAM) {
  RevokeDragDrop(child);
  return TRUE;
}

}  // namespace

int take_over_file_drops(HWND window, IDropTarget* target) {
  TakeOver take_over{target};
  // EnumChildWindows also visits the children's own children, so nested windows are covered.
  EnumChildWindows(window, take_over_child, reinterpret_cast<LPARAM>(&take_over));
  return take_over.registered;
}

void release_file_drops(HWND window) {
  EnumChildWindows(window, release_child, 0);
  RevokeDragDrop(window);
}

}  // namespace oriel::win32
