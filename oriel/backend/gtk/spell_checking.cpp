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
    if (language.find('_') != std::string::npos) continue;
    // A bare language: the first installed dictionary of it.
    const auto regional = std::find_if(installed.begin(), installed.end(), [&](const auto& d) {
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
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      if (entry.path().extension() != ".dic") continue;
      const std::string language = entry.path().stem().string();
      if (std::find(found.begin(), found.end(), language) == found.end()) found.push_back(language);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

void enable_spell_checking(WebKitWebContext* context) {
  std::vector<std::string> names;
  for (const gchar* const* name = g_get_language_names(); name && *name; ++name)
    names.emplace_back(*name);
  const auto languages = spell_checking_languages(names, installed_dictionaries());
  std::vector<const gchar*> list;
  for (const auto& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, list.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

}  // namespace oriel::gtk
