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
        std::wstring path(length + 1, L'\0');
        path.resize(DragQueryFileW(drop, i, path.data(), length + 1));
        if (!path.empty()) paths.push_back(narrow(path));
      }
      GlobalUnlock(medium.hGlobal);
    }
  }
  ReleaseStgMedium(&medium);
  return paths;
}

FileDropTarget::FileDropTarget(Emit emit, Defer defer)
    : emit_(std::move(emit)), defer_(std::move(defer)) {}

void FileDropTarget::detach() {
  emit_ = nullptr;
  leave_pending_ = false;
}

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
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

void FileDropTarget::emit(WindowEventKind kind, WindowEventPayload payload) {
  if (emit_) emit_(WindowEvent{kind, std::move(payload)});
}

// Files are copied or linked, never moved, by dropping them here.
DWORD FileDropTarget::effect_for(DWORD allowed) const {
  if (!carries_files_) return DROPEFFECT_NONE;
  if (allowed & DROPEFFECT_COPY) return DROPEFFECT_COPY;
  if (allowed & DROPEFFECT_LINK) return DROPEFFECT_LINK;
  return DROPEFFECT_NONE;
}

HRESULT STDMETHODCALLTYPE FileDropTarget::DragEnter(IDataObject* data, DWORD, POINTL,
                                                    DWORD* effect) {
  auto paths = dragged_files(data);
  const bool returning = leave_pending_;
  leave_pending_ = false;
  if (returning && carries_files_) {
    // The same drag moved from one part of the window to another: nothing new for the page.
  } else {
    carries_files_ = !paths.empty();
    if (carries_files_) emit(WindowEventKind::FileDropHover, paths);
  }
  if (effect) *effect = effect_for(*effect);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FileDropTarget::DragOver(DWORD, POINTL, DWORD* effect) {
  if (effect) *effect = effect_for(*effect);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FileDropTarget::DragLeave() {
  if (!carries_files_) return S_OK;
  leave_pending_ = true;
  const std::uint64_t turn = ++leave_turn_;
  AddRef();
  auto settle = [this, turn] {
    if (leave_pending_ && leave_turn_ == turn) {
      leave_pending_ = false;
      carries_files_ = false;
      emit(WindowEventKind::FileDropCancelled);
    }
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
  leave_pending_ = false;
  auto paths = dragged_files(data);
  carries_files_ = !paths.empty();
  const DWORD chosen = effect ? effect_for(*effect) : DROPEFFECT_NONE;
  if (effect) *effect = chosen;
  carries_files_ = false;
  if (!paths.empty()) emit(WindowEventKind::FileDrop, std::move(paths));
  return S_OK;
}

HRESULT accept_file_drops(HWND window, IDropTarget* target) {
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
  return TRUE;
}

BOOL CALLBACK release_child(HWND child, LPARAM) {
  RevokeDragDrop(child);
  return TRUE;
}

}  // namespace

int take_over_file_drops(HWND window, IDropTarget* target) {
  TakeOver take_over{target};
  EnumChildWindows(window, take_over_child, reinterpret_cast<LPARAM>(&take_over));
  return take_over.registered;
}

void release_file_drops(HWND window) {
  EnumChildWindows(window, release_child, 0);
  RevokeDragDrop(window);
}

}  // namespace oriel::win32
