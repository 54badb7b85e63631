// Which addresses a page's navigation may follow, which go to the system's handler with the
// person's consent, and which are refused, read from the scheme alone.
#include <gtest/gtest.h>

#include <string>

#include "link_policy.hpp"

namespace oriel::gtk {
namespace {

TEST(LinkTarget, ReadsTheSchemeInAnyCase) {
  struct Case {
    const char* address;
    LinkTarget target;
  } cases[] = {
      {"https://workspace.lumivar.app/", LinkTarget::Shown},
      {"HTTP://127.0.0.1:8080/a", LinkTarget::Shown},
      {"oriel://localhost/index.html", LinkTarget::Shown},
      {"Oriel://localhost/", LinkTarget::Shown},
      {"about:blank", LinkTarget::Shown},
      {"data:text/html,<p>x", LinkTarget::Shown},
      {"blob:https://workspace.lumivar.app/5d1c", LinkTarget::Shown},
      {"javascript:void(0)", LinkTarget::Shown},
      // Not absolute: the engine resolves it against the page.
      {"/b.html", LinkTarget::Shown},
      {"b.html?x=y:z", LinkTarget::Shown},
      {"", LinkTarget::Shown},
      {"mailto:someone@example.com", LinkTarget::External},
      {"tel:+1-555-0100", LinkTarget::External},
      {"MAILTO:someone@example.com", LinkTarget::External},
      {"web+app.v2-x:open", LinkTarget::External},
      {"https-other:x", LinkTarget::External},
      {"file:///etc/hostname", LinkTarget::Refused},
      {"FILE:///etc/hostname", LinkTarget::Refused},
  };
  for (const auto& c : cases) EXPECT_EQ(link_target(c.address, "oriel"), c.target) << c.address;
}

TEST(LinkTarget, ReadsNoFurtherThanTheScheme) {
  // A page can make its own address megabytes long; its scheme decides all the same.
  const std::string hash(2 << 20, 'x');
  EXPECT_EQ(link_target("http://127.0.0.1/a#" + hash, "oriel"), LinkTarget::Shown);
  // A scheme longer than any the engine shows is read no further either.
  EXPECT_EQ(link_target(std::string(200, 'a') + ":x", "oriel"), LinkTarget::External);
}

TEST(ExternalLinkQuestion, NamesTheOriginAndTheScheme) {
  EXPECT_EQ(external_link_question("MailTo", "https://workspace.lumivar.app"),
            "https://workspace.lumivar.app wants to open a mailto link");
}

}  // namespace
}  // namespace oriel::gtk
