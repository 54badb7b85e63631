// The notice bar on a display: a finished download's notice offers to open its file and to show
// it in its folder, each acting on that file alone, and goes by itself after a while; other
// notices offer neither and stay; the close button has a name that assistive technologies say.
#include "notice_bar.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace oriel::gtk {
namespace {

using namespace std::chrono_literals;

class NoticeBarTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

  NoticeBar& bar(std::chrono::milliseconds lifetime = NoticeBar::kDoneLifetime) {
    bar_.emplace(NoticeActions{[this](const auto& file) { opened.push_back(file); },
                               [this](const auto& file) { shown.push_back(file); }},
                 lifetime);
    return *bar_;
  }

  // Runs the main context until the condition holds or the time is up.
  static bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const gint64 end = g_get_monotonic_time() + limit.count() * 1000;
    while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE);
    return done();
  }

  std::vector<std::filesystem::path> opened, shown;
  std::optional<NoticeBar> bar_;
};

TEST_F(NoticeBarTest, FinishedDownloadOffersItsFileAlone) {
  NoticeBar& b = bar();
  const std::filesystem::path file = "/home/someone/Downloads/report (1).txt";
  b.show({NoticeKind::Done, "Downloaded " + file.string(), file});
  EXPECT_TRUE(gtk_widget_get_visible(b.widget()));
  EXPECT_TRUE(gtk_widget_get_visible(b.open_button()));
  EXPECT_TRUE(gtk_widget_get_visible(b.folder_button()));
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(b.open_button())), "_Open");
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(b.folder_button())), "Show in _Folder");

  gtk_button_clicked(GTK_BUTTON(b.open_button()));
  EXPECT_EQ(opened, std::vector<std::filesystem::path>{file});
  EXPECT_FALSE(gtk_widget_get_visible(b.widget())) << "the bar goes once its action is taken";

  b.show({NoticeKind::Done, "Downloaded " + file.string(), file});
  gtk_button_clicked(GTK_BUTTON(b.folder_button()));
  EXPECT_EQ(shown, std::vector<std::filesystem::path>{file});
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(NoticeBarTest, OtherNoticesOfferNoActionsAndStay) {
  NoticeBar& b = bar(50ms);
  const struct {
    NoticeKind kind;
    const char* text;
  } cases[] = {{NoticeKind::Progress, "Downloading report.txt…"},
               {NoticeKind::Failed, "Download of report.txt failed: the connection ended"}};
  for (const auto& c : cases) {
    // A file given with such a notice is not offered either.
    b.show({c.kind, c.text, "/home/someone/Downloads/report.txt"});
    EXPECT_FALSE(gtk_widget_get_visible(b.open_button())) << c.text;
    EXPECT_FALSE(gtk_widget_get_visible(b.folder_button())) << c.text;
    spin_until([] { return false; }, 200ms);
    EXPECT_TRUE(gtk_widget_get_visible(b.widget())) << c.text << ": stays until closed";
  }
}

TEST_F(NoticeBarTest, FinishedDownloadGoesByItselfUnlessReplaced) {
  NoticeBar& b = bar(100ms);
  b.show({NoticeKind::Done, "Downloaded /tmp/a.txt", "/tmp/a.txt"});
  EXPECT_TRUE(spin_until([&] { return !gtk_widget_get_visible(b.widget()); }, 5000ms));

  // A notice that replaces a finished one is not taken down by the finished one's time.
  b.show({NoticeKind::Done, "Downloaded /tmp/a.txt", "/tmp/a.txt"});
  b.show({NoticeKind::Failed, "Download of b.txt failed: cancelled", {}});
  spin_until([] { return false; }, 400ms);
  EXPECT_TRUE(gtk_widget_get_visible(b.widget()));
}

TEST_F(NoticeBarTest, CloseButtonHasAName) {
  NoticeBar& b = bar();
  AtkObject* accessible = gtk_widget_get_accessible(b.close_button());
  ASSERT_NE(accessible, nullptr);
  EXPECT_STREQ(atk_object_get_name(accessible), "Close");
  EXPECT_STREQ(gtk_widget_get_tooltip_text(b.close_button()), "Close");
  b.show({NoticeKind::Failed, "Download of b.txt failed: cancelled", {}});
  gtk_button_clicked(GTK_BUTTON(b.close_button()));
  EXPECT_FALSE(gtk_widget_get_visible(b.widget()));
}

}  // namespace
}  // namespace oriel::gtk
