#include "downloads.hpp"

#include <libsoup/soup.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "consent.hpp"
#include "download_files.hpp"
#include "question.hpp"

namespace oriel::gtk {

struct Downloads::Download {
  Downloads* owner;
  WebKitDownload* download;  // a reference of our own
  WebKitWebView* view;       // weak: cleared when the web view goes
  std::string name;          // the safe name; empty until the engine asks for a destination
  std::filesystem::path folder;
  std::optional<std::filesystem::path> partial;  // the download's private folder
  int hold = -1;                                 // that folder, held while the download runs
  guint64 room = G_MAXUINT64;                    // the space the download folder had for it
  std::optional<std::string> failure;            // why it failed, once it has
  bool cancelled = false;                        // by end_all, which waits for its end
  bool ended = false;                            // the engine has told its end
};

// A question about an origin's downloads, and the download that waits for its answer (none once
// that download has ended otherwise).
struct Downloads::Asking {
  Downloads* owner;
  std::string origin;
  GtkWidget* dialog;  // a reference of our own: the dialog may be destroyed before it is settled
  Download* waiting;
};

Downloads::Downloads(Notify notify, PermissionDecisions& decisions)
    : notify_(std::move(notify)), decisions_(decisions) {}

Downloads::~Downloads() {
  while (!questions_.empty()) settle(questions_.back().get(), false, false);
  while (!active_.empty()) abandon(active_.back().get());
  for (auto* context : contexts_) {
    g_signal_handlers_disconnect_by_data(context, this);
    g_object_unref(context);
  }
}

void Downloads::watch(WebKitWebContext* context) {
  if (!swept_) {
    swept_ = true;
    // Where downloads went, without making a folder that is not there: the user's download
    // folder, and the home folder that stands in for it when it cannot be made.
    if (const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); folder && *folder)
      remove_abandoned_partial_folders(folder);
    if (const gchar* home = g_get_home_dir(); home && *home) remove_abandoned_partial_folders(home);
  }
  contexts_.push_back(WEBKIT_WEB_CONTEXT(g_object_ref(context)));
  g_signal_connect(context, "download-started", G_CALLBACK(on_started), this);
}

void Downloads::on_started(WebKitWebContext*, WebKitDownload* download, Downloads* self) {
  auto record = std::make_unique<Download>();
  record->owner = self;
  record->download = WEBKIT_DOWNLOAD(g_object_ref(download));
  record->view = webkit_download_get_web_view(download);
  if (record->view)
    g_object_add_weak_pointer(G_OBJECT(record->view), reinterpret_cast<gpointer*>(&record->view));
  // Never a file that is there already, even inside the download's own folder.
  webkit_download_set_allow_overwrite(download, FALSE);
  Download* d = record.get();
  self->active_.push_back(std::move(record));
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), d);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), d);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), d);
}

namespace {

constexpr std::string_view kBlocked = "this site may not download more files without being asked";

// The bytes that the folder's file system has left for its user.
std::optional<guint64> free_space(const std::filesystem::path& folder) {
  struct statvfs info {};
  if (statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  return static_cast<guint64>(info.f_bavail) * info.f_frsize;
}

std::string not_enough_space(guint64 needed, guint64 left) {
  return "it needs " + std::to_string(needed) + " bytes, and the download folder has " +
         std::to_string(left) + " bytes free";
}

}  // namespace

// The engine waits for the destination (the signal is handled) until it is set or the download
// is cancelled: a download waits so for the person's answer.
gboolean Downloads::on_decide_destination(WebKitDownload*, const gchar* suggested, Download* d) {
  d->name = safe_download_name(suggested ? suggested : "");
  d->folder = download_folder();
  switch (d->owner->admit(d)) {
    case Admission::Now:
      d->owner->place(d);
      break;
    case Admission::Held:
      break;
    case Admission::Refused:
      d->owner->refuse(d, std::string(kBlocked));
      break;
  }
  return TRUE;
}

Downloads::Admission Downloads::admit(Download* d) {
  const auto consent = d->view ? Consent::of(d->view) : nullptr;
  if (consent && consent->take_gesture(Consent::Use::Download)) return Admission::Now;
  const std::string origin = (consent ? consent->page_origin(d->view) : std::nullopt).value_or("");
  if (const auto kept = decisions_.find(origin, {Permission::ManyDownloads}))
    return *kept ? Admission::Now : Admission::Refused;
  if (std::find(unasked_.begin(), unasked_.end(), origin) == unasked_.end()) {
    unasked_.push_back(origin);
    return Admission::Now;
  }
  for (const auto& open : questions_) {
    if (open->origin == origin) return Admission::Refused;
  }
  const gtk::Question shown{(origin.empty() ? std::string("This page") : shown_origin(origin)) +
                                " wants to download several files",
                            "It started " + d->name +
                                " without your asking. The answer holds for this site until the "
                                "program ends.",
                            std::nullopt, "_Block", "_Allow"};
  GtkWidget* dialog = ask_question(consent ? consent->window() : nullptr, shown);
  auto question =
      std::make_unique<Asking>(Asking{this, origin, GTK_WIDGET(g_object_ref(dialog)), d});
  g_signal_connect(dialog, "response", G_CALLBACK(on_question_response), question.get());
  // Gone with its window: this download is refused, and nothing is kept.
  g_signal_connect_swapped(dialog, "destroy",
                           G_CALLBACK(+[](Asking* q) { q->owner->settle(q, false, false); }),
                           question.get());
  questions_.push_back(std::move(question));
  return Admission::Held;
}

void Downloads::on_question_response(GtkDialog*, gint response, Asking* question) {
  const bool chosen = response == kQuestionAccept || response == kQuestionRefuse;
  question->owner->settle(question, response == kQuestionAccept, chosen);
}

void Downloads::settle(Asking* question, bool allowed, bool keep) {
  if (keep) decisions_.keep(question->origin, {Permission::ManyDownloads}, allowed);
  Download* waiting = question->waiting;
  g_signal_handlers_disconnect_by_data(question->dialog, question);
  gtk_widget_destroy(question->dialog);
  g_object_unref(question->dialog);
  questions_.erase(std::remove_if(questions_.begin(), questions_.end(),
                                  [question](const auto& q) { return q.get() == question; }),
                   questions_.end());
  if (!waiting) return;
  if (allowed) {
    place(waiting);
  } else {
    refuse(waiting, std::string(kBlocked));
  }
}

void Downloads::refuse(Download* d, std::string why) {
  d->failure = std::move(why);
  webkit_download_cancel(d->download);
}

void Downloads::place(Download* d) {
  const auto room = free_space(d->folder);
  if (room) {
    d->room = *room;
    WebKitURIResponse* response = webkit_download_get_response(d->download);
    // The length promised for the body: a lower bound of the file's size even when the body is
    // encoded.
    const guint64 promised = response ? webkit_uri_response_get_content_length(response) : 0;
    if (promised > *room) {
      refuse(d, not_enough_space(promised, *room));
      return;
    }
  }
  std::optional<std::filesystem::path> partial;
  // A folder removed as abandoned by another client starting at the same moment is made anew.
  for (int attempt = 0; attempt < 3 && d->hold < 0; ++attempt) {
    auto made = make_partial_folder(d->folder);
    if (!made) {
      refuse(d, made.error().message);
      return;
    }
    d->hold = hold_partial_folder(*made);
    if (d->hold < 0) {
      remove_partial_folder(*made);
      continue;
    }
    partial = *made;
  }
  if (!partial) {
    refuse(d, "its private folder in " + d->folder.string() + " could not be held");
    return;
  }
  d->partial = *partial;
  gchar* uri = g_filename_to_uri((*partial / d->name).c_str(), nullptr, nullptr);
  if (!uri) {
    refuse(d, "the download folder's name cannot be written as an address");
    return;
  }
  webkit_download_set_destination(d->download, uri);
  g_free(uri);
  g_signal_connect(d->download, "received-data", G_CALLBACK(on_received), d);
  notify_(d->view, {NoticeKind::Progress, "Downloading " + d->name + "…", {}});
}

// A download that grows past the space it had fails before it fills the disk.
void Downloads::on_received(WebKitDownload* download, guint64, Download* d) {
  const guint64 received = webkit_download_get_received_data_length(download);
  if (received <= d->room || d->failure) return;
  d->owner->refuse(d, not_enough_space(received, d->room));
}

void Downloads::on_failed(WebKitDownload*, GError* error, Download* d) {
  // A failure of our own (the folder) was noted before the engine's cancellation reports it.
  if (!d->failure) d->failure = error && error->message ? error->message : "unknown error";
}

void Downloads::on_finished(WebKitDownload*, Download* d) { d->owner->finish(d); }

namespace {

// Why a download that the engine calls finished is not whole, if it is not: the engine reports a
// connection that closed before the promised length as a finished download. A length that
// describes an encoded body says nothing about the decoded file, and so is not checked.
std::optional<std::string> incomplete(WebKitDownload* download, const std::filesystem::path& file) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (!response) return std::nullopt;
  const guint64 promised = webkit_uri_response_get_content_length(response);
  if (promised == 0) return std::nullopt;
  if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
    const char* encoding = soup_message_headers_get_one(headers, "Content-Encoding");
    if (encoding && g_ascii_strcasecmp(encoding, "identity") != 0) return std::nullopt;
  }
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error) return "the downloaded file cannot be read: " + error.message();
  if (size == promised) return std::nullopt;
  return "the connection ended after " + std::to_string(size) + " of " + std::to_string(promised) +
         " bytes";
}

}  // namespace

void Downloads::finish(Download* d) {
  const std::string shown = d->name.empty() ? std::string("a file") : d->name;
  if (!d->failure && d->partial) d->failure = incomplete(d->download, *d->partial / d->name);
  if (!d->failure && d->partial) {
    auto saved = move_to_free_name(*d->partial / d->name, d->folder, d->name);
    if (saved) {
      notify_(d->view, {NoticeKind::Done, "Downloaded " + saved->string(), *saved});
    } else {
      d->failure = saved.error().message;
    }
  } else if (!d->failure) {
    d->failure = "it ended before it had a place to go";
  }
  if (d->failure)
    notify_(d->view, {NoticeKind::Failed, "Download of " + shown + " failed: " + *d->failure, {}});
  forget(d);
}

// Removes the download's private folder with what is left in it, and the record.
void Downloads::forget(Download* d) {
  for (const auto& question : questions_) {
    if (question->waiting == d) question->waiting = nullptr;
  }
  if (d->partial) remove_partial_folder(*d->partial);
  if (d->hold >= 0) close(d->hold);
  g_signal_handlers_disconnect_by_data(d->download, d);
  if (d->view)
    g_object_remove_weak_pointer(G_OBJECT(d->view), reinterpret_cast<gpointer*>(&d->view));
  g_object_unref(d->download);
  active_.erase(std::remove_if(active_.begin(), active_.end(),
                               [d](const auto& record) { return record.get() == d; }),
                active_.end());
}

void Downloads::abandon(Download* d) {
  g_signal_handlers_disconnect_by_data(d->download, d);
  if (!d->cancelled) webkit_download_cancel(d->download);
  forget(d);
}

void Downloads::end_all() {
  // Each download's own handlers give way to one that notes its end: a download that the
  // application ends is not the person's failure, and tells nothing.
  const auto cancel_new = [this] {
    for (const auto& record : active_) {
      Download* d = record.get();
      if (d->cancelled) continue;
      d->cancelled = true;
      g_signal_handlers_disconnect_by_data(d->download, d);
      g_signal_connect(d->download, "finished",
                       G_CALLBACK(+[](WebKitDownload*, Download* ended) { ended->ended = true; }),
                       d);
      webkit_download_cancel(d->download);
    }
  };
  const auto all_ended = [this] {
    return std::all_of(active_.begin(), active_.end(),
                       [](const auto& record) { return record->ended; });
  };
  cancel_new();
  if (!all_ended()) {
    // A network process that has gone tells nothing: the wait has an end of its own.
    bool waited_enough = false;
    const guint timer = g_timeout_add(
        kEndWaitMs,
        [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &waited_enough);
    while (!waited_enough && !all_ended()) {
      g_main_context_iteration(nullptr, TRUE);
      cancel_new();  // one that started meanwhile
    }
    if (!waited_enough) g_source_remove(timer);
  }
  while (!active_.empty()) abandon(active_.back().get());
}

}  // namespace oriel::gtk
