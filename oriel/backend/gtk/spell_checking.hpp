#pragma once
// Spell checking in editable fields, as the Windows web view has it by default: misspelt words
// are underlined and the context menu offers suggestions, in the languages of the user's locale.
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace oriel::gtk {

// The dictionaries' languages for a locale's language names, in the order of preference that
// g_get_language_names() gives ("de_CH.UTF-8", "de_CH", "de", "C"): each name without its
// encoding and modifier, once, where an installed dictionary has it; a bare language ("de") takes
// the first installed dictionary of that language ("de_DE"). English ("en_US") when none is left.
std::vector<std::string> spell_checking_languages(const std::vector<std::string>& language_names,
                                                  const std::vector<std::string>& installed);

// The dictionaries that the system's spell checker can load: the Hunspell and Myspell folders'
// `.dic` files, by language ("en_US").
std::vector<std::string> installed_dictionaries();

// Turns the engine's spell checking on for the context, with the locale's languages.
void enable_spell_checking(WebKitWebContext* context);

// How long after start-up spell checking waits at most for the first page.
inline constexpr unsigned kSpellCheckingLatestMs = 3000;

// Turns spell checking on for the context once the view's page has loaded (or failed to), or
// kSpellCheckingLatestMs after this call, whichever comes first; once per context, later calls do
// nothing. Loading the dictionaries holds the main thread for a while, and the first page needs it
// to start: nobody types into that page before it is there.
void enable_spell_checking_after_load(WebKitWebContext* context, WebKitWebView* first_view);

}  // namespace oriel::gtk
