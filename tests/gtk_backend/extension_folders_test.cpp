// Where a program looks for the web-process extension: beside it, in the installed tree's private
// library folder, and, only for a program inside a build tree, in the folder the build wrote it to.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "web_context.hpp"

namespace oriel::gtk {
namespace {

namespace fs = std::filesystem;

class ExtensionFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "extension-folders-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file).put('\n');
  }

  fs::path root_;
};

TEST_F(ExtensionFolders, BuildTreeIsFoundByItsMarkerAndNeverByAPathCompiledIn) {
  // A tree with its marker at the top; programs at any depth inside it.
  touch(root_ / "build" / "CMakeCache.txt");
  struct Case {
    fs::path exe;
    std::vector<fs::path> expected;
  };
  const Case cases[] = {
      {root_ / "build/host/lumivar",
       {root_ / "build/host/oriel-webkit", root_ / "build/lib/lumivar/oriel-webkit",
        root_ / "build/oriel-webkit"}},
      {root_ / "build/tests/e2e/deep/e2e_x11",
       {root_ / "build/tests/e2e/deep/oriel-webkit",
        root_ / "build/tests/e2e/lib/lumivar/oriel-webkit", root_ / "build/oriel-webkit"}},
      // Installed, outside any tree: only the folders relative to the program.
      {root_ / "usr/bin/lumivar",
       {root_ / "usr/bin/oriel-webkit", root_ / "usr/lib/lumivar/oriel-webkit"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extension_folders(c.exe), c.expected) << c.exe;
  }

  // The nearest marker decides: a tree inside another tree is its own.
  touch(root_ / "build/inner/CMakeCache.txt");
  const auto folders = extension_folders(root_ / "build/inner/host/lumivar");
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders.back(), root_ / "build/inner/oriel-webkit");
}

}  // namespace
}  // namespace oriel::gtk
