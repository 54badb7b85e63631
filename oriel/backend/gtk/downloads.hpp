#pragma once
// Every download of the shell's web views: saved to the download folder under the suggested name
// made safe, or the next free numbered name when that one exists (download_files.hpp), and told
// to the person in a notice of the window whose page started it. The engine writes into a private
// folder of the download; only a complete file is moved to its final name, so no existing file
// is ever replaced and a download that fails or is cancelled leaves nothing but its notice.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "notice_bar.hpp"

namespace oriel::gtk {

class Downloads {
 public:
  // Tells the person about a download of the given web view (which may be gone by then, or be a
  // pop-up of a window).
  using Notify = std::function<void(WebKitWebView* view, const Notice& notice)>;

  explicit Downloads(Notify notify);
  // Cancels every download under way and removes what it wrote, without waiting for the engine
  // (end_all is the one that waits).
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // Takes the downloads of the context's web views (and keeps a reference to the context).
  void watch(WebKitWebContext* context);
  // Cancels every download under way and removes what it wrote (the application is ending).
  // The engine writes downloads in a process of its own, which may still be writing when it is
  // asked to stop; this waits, running the main context, until the engine has told the end of
  // each (at most kEndWait), so that nothing it writes late lands in a folder already removed.
  void end_all();
  static constexpr unsigned kEndWaitMs = 5000;

 private:
  struct Download;
  static void on_started(WebKitWebContext*, WebKitDownload* download, Downloads* self);
  static gboolean on_decide_destination(WebKitDownload*, const gchar* suggested, Download* d);
  static void on_failed(WebKitDownload*, GError* error, Download* d);
  static void on_finished(WebKitDownload*, Download* d);
  void finish(Download* d);
  void forget(Download* d);
  // Cancels the download and waits for nothing: the application is ending without a main loop.
  void abandon(Download* d);

  Notify notify_;
  std::vector<WebKitWebContext*> contexts_;  // references of our own
  std::vector<std::unique_ptr<Download>> active_;
};

}  // namespace oriel::gtk
