#pragma once
// Files dragged onto a window go to the shell, not to the page: a drop target of our own
// replaces the web view's on the window and on each of its child windows. It reports the hover
// and the drop with the files' full paths, and a cancellation when the drag leaves the window or
// is given up.
#include <windows.h>
#include <ole2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "oriel/port/backend.hpp"
#include "oriel/port/file_drop_tracker.hpp"

namespace oriel::win32 {

// The full paths of the files that a drag carries (none when it carries no files).
std::vector<std::string> dragged_files(IDataObject* data);

class FileDropTarget final : public IDropTarget {
 public:
  using Emit = std::function<void(const WindowEvent&)>;
  // Runs a task later on the window's thread, after the current message.
  using Defer = std::function<void(std::function<void()>)>;

  // Starts with one reference, owned by the caller.
  FileDropTarget(Emit emit, Defer defer);

  // The window is gone: nothing more is reported.
  void detach();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point,
                                      DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragLeave() override;
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point,
                                 DWORD* effect) override;

 private:
  ~FileDropTarget() = default;
  [[nodiscard]] static DWORD effect_for(DWORD allowed, bool files);

  std::atomic<ULONG> references_{1};
  Defer defer_;
  // A drag that leaves one of the window's parts may enter the next one at once: the leave
  // settles on the window's next turn.
  FileDropTracker drops_;
};

// Registers the target on the window itself, replacing any registration there.
HRESULT accept_file_drops(HWND window, IDropTarget* target);

// Walks the window's child windows (the web view's among them) and on each revokes the drop
// target it has and registers ours. Returns how many child windows now have ours.
int take_over_file_drops(HWND window, IDropTarget* target);

// Revokes the registrations on the window and its child windows (before they are destroyed).
void release_file_drops(HWND window);

}  // namespace oriel::win32
