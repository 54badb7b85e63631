#pragma once
// Every download of the shell's web views: saved to the download folder under the suggested name
// made safe, or the next free numbered name when that one exists (download_files.hpp), and told
// to the person in a notice of the window whose page started it. The engine writes into a private
// folder of the download; only a complete file is moved to its final name, so no existing file
// is ever replaced and a download that fails or is cancelled leaves nothing but its notice.
//
// No downloads that nobody asked for: a download goes ahead on a gesture of the person in its
// window (consent.hpp); the first one of an origin without a gesture goes ahead too, and every
// further one asks, Allow or Block, the answer kept for the origin until the program ends. While
// the question is open, the download that raised it waits and others of the origin are blocked.
// A download larger than the space left in the download folder fails at once, and one that grows
// past it fails as it does, before the disk is full. Private folders that a client left behind
// (it was killed) are removed when the next one starts watching.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "notice_bar.hpp"
#include "permissions.hpp"

namespace oriel::gtk {

class Downloads {
 public:
  // Tells the person about a download of the given web view (which may be gone by then, or be a
  // pop-up of a window).
  using Notify = std::function<void(WebKitWebView* view, const Notice& notice)>;

  // The decisions outlive this object.
  Downloads(Notify notify, PermissionDecisions& decisions);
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
  struct Asking;
  enum class Admission { Now, Held, Refused };
  static void on_started(WebKitWebContext*, WebKitDownload* download, Downloads* self);
  static void on_received(WebKitDownload*, guint64, Download* d);
  static void on_question_response(GtkDialog*, gint response, Asking* question);
  // Whether the download may go ahead now, waits for the person's answer, or is blocked.
  Admission admit(Download* d);
  // Gives an admitted download its place, or fails it.
  void place(Download* d);
  // Fails a download that has not started writing: it is cancelled, and told as failed.
  void refuse(Download* d, std::string why);
  // Ends a question: keeps the answer when one was chosen, lets its download go or refuses it.
  void settle(Asking* question, bool allowed, bool keep);
  static gboolean on_decide_destination(WebKitDownload*, const gchar* suggested, Download* d);
  static void on_failed(WebKitDownload*, GError* error, Download* d);
  static void on_finished(WebKitDownload*, Download* d);
  void finish(Download* d);
  void forget(Download* d);
  // Cancels the download and waits for nothing: the application is ending without a main loop.
  void abandon(Download* d);

  Notify notify_;
  PermissionDecisions& decisions_;
  std::vector<WebKitWebContext*> contexts_;  // references of our own
  std::vector<std::unique_ptr<Download>> active_;
  // The origins whose one download without a gesture has gone ahead.
  std::vector<std::string> unasked_;
  std::vector<std::unique_ptr<Asking>> questions_;
  bool swept_ = false;  // whether abandoned private folders have been looked for
};

}  // namespace oriel::gtk
