// File drops: files dragged over a window that takes them are the shell's news, as hover, drop and
// cancel events with the files' full paths; a window that takes no files reports none.
#include <filesystem>
#include <fstream>

#include "conformance.hpp"

namespace conformance {
namespace {

using namespace std::chrono_literals;
using oriel::FilePaths;
using oriel::WindowEvent;
using oriel::WindowEventKind;

// Each case drags real files that it makes in a folder of its own, then compares the drop events
// the probe kept.
class Drops : public Conformance {
 protected:
  void SetUp() override {
    // The clock's tick count goes into the name, so that cases running one after another get
    // different folders.
    folder_ = std::filesystem::temp_directory_path() /
              ("oriel-conformance-drops-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    // The base's teardown comes before the folder goes. The error_code overload keeps a failed
    // removal from throwing out of the teardown.
    Conformance::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // A file in the case's own folder; its full path in UTF-8.
  std::string file(const std::string& name) {
    const auto path = folder_ / std::filesystem::u8path(name);
    std::ofstream(path) << "x";
    // u8string() gives std::string in C++17 and std::u8string in C++20; copying by iterators
    // compiles with both.
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
  }

  // Keeps the order in which the events came and leaves out the other kinds, so a focus or resize
  // event doesn't disturb the counts and indexes below.
  static std::vector<WindowEvent> drop_events(const Probe& probe) {
    std::vector<WindowEvent> found;
    for (const auto& e : probe.events) {
      if (e.kind == WindowEventKind::FileDropHover || e.kind == WindowEventKind::FileDrop ||
          e.kind == WindowEventKind::FileDropCancelled)
        found.push_back(e);
    }
    return found;
  }

  // For failure messages: a hover and drop of /tmp/a read " hover[/tmp/a;] drop[/tmp/a;]". An
  // event without a FilePaths payload shows empty brackets.
  static std::string describe(const std::vector<WindowEvent>& events) {
    std::string out;
    for (const auto& e : events) {
      out += e.kind == WindowEventKind::FileDropHover ? " hover["
             : e.kind == WindowEventKind::FileDrop    ? " drop["
                                                      : " cancelled[";
      if (const auto* paths = std::get_if<FilePaths>(&e.payload))
        for (const auto& p : *paths) out += p + ";";
      out += "]";
    }
    return out.empty() ? " none" : out;
  }

 private:
  std::filesystem::path folder_;
};

TEST_F(Drops, HoverDropAndCancelCarryTheFiles) {
  REQUIRE_ABILITY(Ability::FileDrops);
  const auto window = open_window();
  // The names hold a space and a non-ASCII letter (C3 BC is ü in UTF-8), which a path passed on in
  // escaped form would show.
  const FilePaths files{file("first file.txt"), file("zweite-Datei-\xC3\xBC.txt")};
  const FilePaths other{file("other.txt")};

  driver().drag_files(window.label, files, true);
  // The first drag's two events must be in before the second drag starts, as the checks below go
  // by index.
  eventually([&] { return drop_events(*window.probe).size() >= 2; }, "the drop was reported");
  driver().drag_files(window.label, other, false);
  eventually([&] { return drop_events(*window.probe).size() >= 4; }, "the cancel was reported");

  const auto seen = drop_events(*window.probe);
  // The waits accept more events than expected; this exact count catches a repeated hover, and
  // guards the indexing.
  ASSERT_EQ(seen.size(), 4u) << describe(seen);
  EXPECT_EQ(seen[0].kind, WindowEventKind::FileDropHover) << describe(seen);
  EXPECT_EQ(seen[0].payload, oriel::WindowEventPayload(files)) << describe(seen);
  EXPECT_EQ(seen[1].kind, WindowEventKind::FileDrop) << describe(seen);
  EXPECT_EQ(seen[1].payload, oriel::WindowEventPayload(files)) << describe(seen);
  EXPECT_EQ(seen[2].kind, WindowEventKind::FileDropHover) << describe(seen);
  EXPECT_EQ(seen[2].payload, oriel::WindowEventPayload(other)) << describe(seen);
  EXPECT_EQ(seen[3].kind, WindowEventKind::FileDropCancelled) << describe(seen);
}

TEST_F(Drops, WindowThatTakesNoFilesReportsNone) {
  REQUIRE_ABILITY(Ability::FileDrops);
  const auto window =
      open_window([](oriel::MainWindowSettings& s) { s.accept_file_drops = false; });
  driver().drag_files(window.label, {file("unwanted.txt")}, true);
  // There is no event to wait for, so the case gives a wrong one a full second to arrive.
  driver().pump_for(1s);
  EXPECT_TRUE(drop_events(*window.probe).empty()) << describe(drop_events(*window.probe));
}

}  // namespace
}  // namespace conformance
