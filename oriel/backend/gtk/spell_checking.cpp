/*
 * Chooses the spell checker's languages from the user's locale names and the dictionary files on
 * disk, then switches checking on for a web context. The choice itself is a pure function of two
 * lists, kept apart from the code that reads the locale and the folders. The delayed start parks
 * its state in a heap record that a signal handler and a timer share; whichever fires first
 * cancels the other, enables checking and frees the record.
 */
#include "spell_checking.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace oriel::gtk {
namespace {

constexpr const char* kFallbackLanguage = "en_US";

// "de_CH.UTF-8@euro" -> "de_CH"; the C and POSIX locales name no language.
std::string language_of(const std::string& name) {
  const std::string language = name.substr(0, name.find_first_of(".@"));
  if (language == "C" || language == "POSIX") return {};
  return language;
}

}  // namespace

std::vector<std::string> spell_checking_languages(const std::vector<std::string>& language_names,
                                                  const std::vector<std::string>& installed) {
  std::vector<std::string> languages;
  const auto add = [&languages](const std::string& language) {
    // Different locale names can reduce to one language: "de_CH.UTF-8" and "de_CH" both give
    // "de_CH", which is kept at its first, most preferred place.
    if (std::find(languages.begin(), languages.end(), language) == languages.end())
      languages.push_back(language);
  };
  for (const auto& name : language_names) {
    const std::string language = language_of(name);
    if (language.empty()) continue;
    if (std::find(installed.begin(), installed.end(), language) != installed.end()) {
      add(language);
      continue;
    }
    // A regional name without its own dictionary is passed over, not swapped for a sibling: with
    // only "de_DE" installed, "de_CH" adds nothing and the later "de" picks "de_DE".
    if (language.find('_') != std::string::npos) continue;
    // A bare language: the first installed dictionary of it.
    const auto regional = std::find_if(installed.begin(), installed.end(), [&](const auto& d) {
      // The size test keeps the index below in range, and the underscore stops "de" from matching
      // a name such as "deu_DE".
      return d.size() > language.size() && d.compare(0, language.size(), language) == 0 &&
             d[language.size()] == '_';
    });
    if (regional != installed.end()) add(*regional);
  }
  if (languages.empty()) languages.emplace_back(kFallbackLanguage);
  return languages;
}

std::vector<std::string> installed_dictionaries() {
  std::vector<std::string> found;
  for (const char* folder :
       {"/usr/share/hunspell", "/usr/share/myspell", "/usr/share/myspell/dicts"}) {
    std::error_code ec;
    // With the error code, a folder that is absent gives an empty range instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      if (entry.path().extension() != ".dic") continue;
      const std::string language = entry.path().stem().string();
      if (std::find(found.begin(), found.end(), language) == found.end()) found.push_back(language);
    }
  }
  // Directory order is unspecified; sorting makes the pick for a bare language repeatable, "de_AT"
  // before "de_DE".
  std::sort(found.begin(), found.end());
  return found;
}

void enable_spell_checking(WebKitWebContext* context) {
  std::vector<std::string> names;
  for (const gchar* const* name = g_get_language_names(); name && *name; ++name)
    names.emplace_back(*name);
  const auto languages = spell_checking_languages(names, installed_dictionaries());
  std::vector<const gchar*> list;
  // These pointers borrow from the strings in languages, which must stay unchanged until the call
  // below returns.
  for (const auto& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, list.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

namespace {

constexpr const char* kScheduledKey = "oriel-spell-checking-scheduled";

// Spell checking waiting for the first page; either the page's load or the timeout ends it.
struct PendingSpellChecking {
  // Weak, so that waiting keeps neither object alive.
  GWeakRef context;
  GWeakRef view;
  gulong handler = 0;
  guint timeout = 0;
};

// Frees pending, so callers must not touch it afterwards.
void start_spell_checking(PendingSpellChecking* pending) {
  if (auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&pending->view))) {
    g_signal_handler_disconnect(view, pending->handler);
    g_object_unref(view);
  }
  // Zero when the timer itself is calling; otherwise the source must go, or it would later fire on
  // freed memory.
  if (pending->timeout) g_source_remove(pending->timeout);
  if (auto* context = static_cast<WebKitWebContext*>(g_weak_ref_get(&pending->context))) {
    enable_spell_checking(context);
    g_object_unref(context);
  }
  // GObject tracks the address of each weak reference, so both are cleared before the record is
  // deleted.
  g_weak_ref_clear(&pending->view);
  g_weak_ref_clear(&pending->context);
  delete pending;
}

}  // namespace

void enable_spell_checking_after_load(WebKitWebContext* context, WebKitWebView* first_view) {
  if (g_object_get_data(G_OBJECT(context), kScheduledKey)) return;
  g_object_set_data(G_OBJECT(context), kScheduledKey, GINT_TO_POINTER(1));
  auto* pending = new PendingSpellChecking;
  g_weak_ref_init(&pending->context, context);
  g_weak_ref_init(&pending->view, first_view);
  pending->handler = g_signal_connect(
      first_view, "load-changed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, PendingSpellChecking* waiting) {
        if (event == WEBKIT_LOAD_FINISHED) start_spell_checking(waiting);
      }),
      pending);
  // Also ends the wait if the view is gone before its load finishes.
  pending->timeout = g_timeout_add(
      kSpellCheckingLatestMs,
      [](gpointer data) -> gboolean {
        auto* waiting = static_cast<PendingSpellChecking*>(data);
        waiting->timeout = 0;  // ends with this call
        start_spell_checking(waiting);
        return G_SOURCE_REMOVE;
      },
      pending);
}

}  // namespace oriel::gtk
