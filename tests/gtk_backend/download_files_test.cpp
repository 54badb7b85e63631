// Where downloads land: the names made safe, the numbered free names, and the move that never
// replaces what is in the download folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "download_files.hpp"

namespace oriel::gtk {
namespace {

namespace fs = std::filesystem;

struct NameCase {
  const char* suggested;
  const char* safe;
};

TEST(SafeDownloadName, KeepsOneHarmlessFileName) {
  const NameCase cases[] = {
      {"report.txt", "report.txt"},
      {"café menu.pdf", "café menu.pdf"},
      // Only the last path component, whichever separator the server used.
      {"../../etc/passwd", "passwd"},
      {"C:\\Users\\someone\\run.bat", "run.bat"},
      {"folder/", "download"},
      // Hidden files and names that end in dots or spaces.
      {".bashrc", "bashrc"},
      {"..", "download"},
      {"  spaced name . ", "spaced name"},
      {"", "download"},
      // Controls, the characters other systems refuse, and marks that reorder what a name shows.
      {"a\x01"
       "b\nc\x7f.txt",
       "a_b_c_.txt"},
      {"why?<>|:*\".txt", "why_______.txt"},
      {"report\u202Etxt.exe", "report_txt.exe"},
      {"c1\u0085.txt", "c1_.txt"},
      // Invalid UTF-8: each byte that does not belong to a whole character becomes one mark.
      {"\xff\xfeoops.txt", "__oops.txt"},
      {"half\xc3.txt", "half_.txt"},
      {"\xed\xa0\x80.txt", "___.txt"},
      {"\xc0\xaf.txt", "__.txt"},
      // Format and other invisible characters: line and paragraph separators, zero-width and tag
      // characters, Hangul fillers, a byte-order mark.
      {"report\u2028\u2029.txt", "report__.txt"},
      {"in\u200Bvoice\uFEFF.pdf", "in_voice_.pdf"},
      {"tag\U000E0041\U000E007F.txt", "tag__.txt"},
      {"\u3164\u115F\uFFA0name.txt", "___name.txt"},
      // Padding that pushes a second extension out of sight becomes one space.
      {"invoice.pdf                                .exe", "invoice.pdf .exe"},
      {"a\u00A0\u2003\u3000b.txt", "a b.txt"},
      // Launchers stay plain files.
      {"setup.desktop", "setup.desktop.download"},
      {"Setup.DESKTOP.", "Setup.DESKTOP.download"},
      {"readme.desktop.txt", "readme.desktop.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_download_name(c.suggested), c.safe) << c.suggested;
}

TEST(SafeDownloadName, ALongLauncherStaysWithinTheBound) {
  const std::string name = safe_download_name(std::string(300, 'a') + ".desktop");
  EXPECT_EQ(name.size(), kMaxDownloadNameBytes);
  EXPECT_TRUE(name.ends_with(".desktop.download")) << name;
}

TEST(SafeDownloadName, ShortensLongNamesKeepingTheExtensionAndWholeCharacters) {
  const std::string ascii = safe_download_name(std::string(300, 'a') + ".pdf");
  EXPECT_EQ(ascii, std::string(kMaxDownloadNameBytes - 4, 'a') + ".pdf");

  std::string accented;
  for (int i = 0; i < 150; ++i) accented += "é";
  const std::string cut = safe_download_name(accented + "x.tar.gz");
  EXPECT_LE(cut.size(), kMaxDownloadNameBytes);
  EXPECT_TRUE(cut.ends_with("é.tar.gz")) << cut;  // no half of a character before the extension
  EXPECT_EQ(safe_download_name(cut), cut);        // what it makes is safe as it stands
}

TEST(NumberedName, PutsTheNumberBeforeTheExtension) {
  struct Case {
    const char* name;
    unsigned n;
    const char* numbered;
  } cases[] = {
      {"report.txt", 0, "report.txt"},
      {"report.txt", 1, "report (1).txt"},
      {"report.txt", 12, "report (12).txt"},
      {"README", 2, "README (2)"},
      {"a.b.c", 3, "a.b (3).c"},
      {"archive.tar.gz", 1, "archive (1).tar.gz"},
      {"ARCHIVE.TAR.XZ", 1, "ARCHIVE (1).TAR.XZ"},
      {"notes.tar", 1, "notes (1).tar"},
  };
  for (const auto& c : cases) EXPECT_EQ(numbered_name(c.name, c.n), c.numbered) << c.name;
}

// A download folder of its own for each test.
class DownloadFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "download-files-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  static void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // A complete download in a private folder, as the engine leaves it.
  fs::path complete_download(const std::string& name, const std::string& text) {
    auto partial = make_partial_folder(folder_);
    EXPECT_TRUE(partial.ok());
    write(*partial / name, text);
    return *partial / name;
  }

  fs::path folder_;
};

TEST_F(DownloadFolder, PartialFolderIsPrivateAndHidden) {
  auto partial = make_partial_folder(folder_);
  ASSERT_TRUE(partial.ok()) << partial.error().message;
  EXPECT_EQ(partial->parent_path(), folder_);
  EXPECT_TRUE(partial->filename().string().starts_with(".download-"));
  struct stat info {};
  ASSERT_EQ(stat(partial->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_NE(*make_partial_folder(folder_), *partial);

  auto refused = make_partial_folder(folder_ / "missing");
  EXPECT_FALSE(refused.ok());
}

TEST_F(DownloadFolder, MovesToTheNameWhenItIsFree) {
  const fs::path from = complete_download("report.txt", "new");
  auto saved = move_to_free_name(from, folder_, "report.txt");
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  EXPECT_EQ(*saved, folder_ / "report.txt");
  EXPECT_EQ(read(*saved), "new");
  EXPECT_FALSE(fs::exists(from));
}

TEST_F(DownloadFolder, NeverReplacesWhatIsThereAndTakesTheNextFreeName) {
  write(folder_ / "report.txt", "first");
  write(folder_ / "report (1).txt", "second");
  fs::create_directory(folder_ / "report (2).txt");
  // A link that points nowhere is a name taken too: nothing is written through it.
  fs::create_symlink(folder_ / "elsewhere.txt", folder_ / "report (3).txt");

  auto saved = move_to_free_name(complete_download("report.txt", "new"), folder_, "report.txt");
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  EXPECT_EQ(*saved, folder_ / "report (4).txt");
  EXPECT_EQ(read(*saved), "new");
  EXPECT_EQ(read(folder_ / "report.txt"), "first");
  EXPECT_EQ(read(folder_ / "report (1).txt"), "second");
  EXPECT_TRUE(fs::is_directory(folder_ / "report (2).txt"));
  EXPECT_TRUE(fs::is_symlink(folder_ / "report (3).txt"));
  EXPECT_FALSE(fs::exists(folder_ / "elsewhere.txt"));

  // The next one of the same name goes on counting.
  auto next = move_to_free_name(complete_download("report.txt", "newer"), folder_, "report.txt");
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(*next, folder_ / "report (5).txt");
}

TEST_F(DownloadFolder, AFailedMoveLeavesTheFolderAsItWas) {
  write(folder_ / "report.txt", "first");
  auto missing =
      move_to_free_name(folder_ / ".download-gone" / "report.txt", folder_, "report.txt");
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(read(folder_ / "report.txt"), "first");
  EXPECT_FALSE(fs::exists(folder_ / "report (1).txt"));
}

TEST_F(DownloadFolder, RemovesOnlyADownloadsOwnFolder) {
  write(folder_ / "kept.txt", "kept");
  const fs::path partial = complete_download("report.txt", "partial").parent_path();
  remove_partial_folder(partial);
  EXPECT_FALSE(fs::exists(partial));

  // Any other folder is left alone, whatever it holds.
  remove_partial_folder(folder_);
  remove_partial_folder(fs::path());
  EXPECT_EQ(read(folder_ / "kept.txt"), "kept");
}

TEST_F(DownloadFolder, DownloadFolderIsTheUsersOrElseHome) {
  // GLib reads the user's folders once per process: this is the only test that asks.
  const fs::path home = folder_ / "home";
  fs::create_directories(home / "config");
  write(home / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  EXPECT_EQ(download_folder(), home / "Fetched");
  EXPECT_TRUE(fs::is_directory(home / "Fetched"));  // made when it was missing
}

}  // namespace
}  // namespace oriel::gtk
