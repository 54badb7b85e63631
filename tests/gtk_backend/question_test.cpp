// What a question shows of who asks and of what it is about: a host by its end, an address by its
// beginning and its end, each within its bound.
#include <gtest/gtest.h>

#include <string>

#include "question.hpp"

namespace oriel::gtk {
namespace {

TEST(ShownOrigin, KeepsTheRegistrableDomainOfALongHost) {
  const std::string spoof = "workspace.lumivar.app." + std::string(60, 'x') + "." +
                            std::string(60, 'y') + ".evil.example.co.uk";
  struct Case {
    std::string origin;
    std::string shown;
  } cases[] = {
      {"https://workspace.lumivar.app", "https://workspace.lumivar.app"},
      {"http://127.0.0.1:8767", "http://127.0.0.1:8767"},
      {"http://[::1]:8080", "http://[::1]:8080"},
      {"This page", "This page"},
      // The registrable domain under a public suffix of two labels, and whole labels before it
      // as far as they fit.
      {"https://" + spoof + ":8443", "https://\u2026evil.example.co.uk:8443"},
      {"https://" + std::string(40, 'a') + ".b.c.d.lumivar.app", "https://\u2026b.c.d.lumivar.app"},
      // A registrable domain longer than the bound is shown whole.
      {"https://" + std::string(30, 'p') + "." + std::string(60, 'q') + ".com",
       "https://\u2026" + std::string(60, 'q') + ".com"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown_origin(c.origin), c.shown) << c.origin;
  }
}

TEST(ShownAddress, KeepsBothEndsOfALongAddress) {
  const std::string tail = "&attach=~/.ssh/id_rsa";
  const std::string address = "mailto:a@example.com?body=" + std::string(400, 'x') + tail;
  const std::string shown = shown_address(address);
  EXPECT_TRUE(shown.starts_with("mailto:a@example.com?body=")) << shown;
  EXPECT_TRUE(shown.ends_with(tail)) << shown;
  EXPECT_NE(shown.find("\u2026"), std::string::npos);
  EXPECT_EQ(g_utf8_strlen(shown.c_str(), -1), static_cast<glong>(kMaxShownAddress));

  EXPECT_EQ(shown_address("tel:+1-555-0100"), "tel:+1-555-0100");
  // Whole characters only, and invalid bytes replaced.
  std::string accented;
  for (int i = 0; i < 300; ++i) accented += "é";
  const std::string cut = shown_address("x:" + accented);
  EXPECT_TRUE(g_utf8_validate(cut.c_str(), -1, nullptr));
  EXPECT_TRUE(g_utf8_validate(shown_address("x:\xff\xfe").c_str(), -1, nullptr));
}

}  // namespace
}  // namespace oriel::gtk
