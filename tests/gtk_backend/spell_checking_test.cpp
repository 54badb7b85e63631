// Which dictionaries the engine's spell checking uses for the user's locale (that the window
// underlines a misspelt word is an end-to-end case).
#include "spell_checking.hpp"

#include <gtest/gtest.h>

namespace oriel::gtk {
namespace {

struct LanguagesCase {
  const char* what;
  std::vector<std::string> names;      // as g_get_language_names() gives them
  std::vector<std::string> installed;  // dictionaries on the machine
  std::vector<std::string> expected;
};

TEST(SpellChecking, LanguagesOfTheLocale) {
  const std::vector<std::string> english{"en_US"};
  const LanguagesCase cases[] = {
      {"the locale's own dictionary", {"en_US.UTF-8", "en_US", "en", "C"}, english, {"en_US"}},
      {"several languages, in order, once each",
       {"de_DE.UTF-8", "de_DE", "de", "fr_FR", "fr", "en_US", "en", "C"},
       {"de_DE", "en_US", "fr_FR"},
       {"de_DE", "fr_FR", "en_US"}},
      {"a bare language takes a regional dictionary",
       {"pt", "C"},
       {"en_US", "pt_BR", "pt_PT"},
       {"pt_BR"}},
      {"a region without a dictionary of its own, then its language",
       {"de_CH.UTF-8@euro", "de_CH", "de", "C"},
       {"de_AT", "de_DE"},
       {"de_AT"}},
      {"no dictionary for the locale: English",
       {"ja_JP.UTF-8", "ja_JP", "ja", "C"},
       english,
       {"en_US"}},
      {"the C locale: English", {"C"}, english, {"en_US"}},
      {"no dictionary at all: English still asked for", {"C"}, {}, {"en_US"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spell_checking_languages(c.names, c.installed), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace oriel::gtk
