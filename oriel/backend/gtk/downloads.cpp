#include "downloads.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "download_files.hpp"

namespace oriel::gtk {

struct Downloads::Download {
  Downloads* owner;
  WebKitDownload* download;  // a reference of our own
  WebKitWebView* view;       // weak: cleared when the web view goes
  std::string name;          // the safe name; empty until the engine asks for a destination
  std::filesystem::path folder;
  std::optional<std::filesystem::path> partial;  // the download's private folder
  std::optional<std::string> failure;            // why it failed, once it has
  bool cancelled = false;                        // by end_all, which waits for its end
  bool ended = false;                            // the engine has told its end
};

Downloads::Downloads(Notify notify) : notify_(std::move(notify)) {}

Downloads::~Downloads() {
  while (!active_.empty()) abandon(active_.back().get());
  for (auto* context : contexts_) {
    g_signal_handlers_disconnect_by_data(context, this);
    g_object_unref(context);
  }
}

void Downloads::watch(WebKitWebContext* context) {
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

gboolean Downloads::on_decide_destination(WebKitDownload* download, const gchar* suggested,
                                          Download* d) {
  d->name = safe_download_name(suggested ? suggested : "");
  d->folder = download_folder();
  auto partial = make_partial_folder(d->folder);
  if (!partial) {
    d->failure = partial.error().message;
    webkit_download_cancel(download);
    return TRUE;
  }
  d->partial = *partial;
  gchar* uri = g_filename_to_uri((*partial / d->name).c_str(), nullptr, nullptr);
  if (!uri) {
    d->failure = "the download folder's name cannot be written as an address";
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_destination(download, uri);
  g_free(uri);
  d->owner->notify_(d->view, {NoticeKind::Progress, "Downloading " + d->name + "…", {}});
  return TRUE;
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
  if (d->partial) remove_partial_folder(*d->partial);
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
