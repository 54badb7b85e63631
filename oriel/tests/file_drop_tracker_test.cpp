// One drag of files over a window, as every backend reports it.
#include "oriel/port/file_drop_tracker.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using oriel::FileDropTracker;
using oriel::FilePaths;
using oriel::WindowEvent;
using Kind = oriel::WindowEventKind;

// A drag as a backend tells it, one letter a step:
//   b begin   h hover with files   e hover without files   l leave   k back (came back)
//   s settle the last leave   S settle an older leave   d drop with files   n drop without files
//   x detach
// and what the pages hear: H hover, C cancelled, D drop.
struct Case {
  std::string name;
  std::string steps;
  std::string heard;
};

TEST(FileDropTracker, CourseOfADrag) {
  const std::vector<Case> cases = {
      {"hover then drop", "bhd", "HD"},
      {"hover is announced once per drag", "bhhhd", "HD"},
      {"a drag without files is not the shell's", "bell", "" /* nothing announced */},
      {"leaving: cancelled on the next turn", "bhls", "HC"},
      {"leaving for a moment into another part of the window", "bhlkhs", "H"},
      {"a leave right before the drop is no cancel", "bhlkds", "HD"},
      {"a drop ends the drag: a later settle cancels nothing", "bhlds", "HD"},
      {"only the latest leave settles", "bhlklS", "H"},
      {"the latest leave settles after an older one came back", "bhlkls", "HC"},
      {"after a cancel the next hover is announced anew", "bhlsbhd", "HCHD"},
      {"a new drag cancels one still announced", "bhbhd", "HCHD"},
      {"a drop of no files reports nothing", "bhn", "H"},
      {"a drop without a hover still reports its files", "bd", "D"},
      {"after detach nothing is heard", "bhxlsd", "H"},
  };
  for (const auto& c : cases) {
    std::string heard;
    FileDropTracker tracker([&](const WindowEvent& event) {
      switch (event.kind) {
        case Kind::FileDropHover:
          heard += 'H';
          EXPECT_EQ(std::get<FilePaths>(event.payload), FilePaths{"/tmp/a b.txt"}) << c.name;
          break;
        case Kind::FileDropCancelled:
          heard += 'C';
          break;
        case Kind::FileDrop:
          heard += 'D';
          EXPECT_EQ(std::get<FilePaths>(event.payload), FilePaths{"/tmp/a b.txt"}) << c.name;
          break;
        default:
          ADD_FAILURE() << c.name << ": not a drop event";
      }
    });
    std::vector<std::uint64_t> turns;
    for (char step : c.steps) {
      switch (step) {
        case 'b':
          tracker.begin();
          break;
        case 'h':
          tracker.hover({"/tmp/a b.txt"});
          break;
        case 'e':
          tracker.hover({});
          break;
        case 'l':
          turns.push_back(tracker.leave());
          break;
        case 'k':
          tracker.back();
          break;
        case 's':
          tracker.settle(turns.back());
          break;
        case 'S':
          tracker.settle(turns.front());
          break;
        case 'd':
          tracker.drop({"/tmp/a b.txt"});
          break;
        case 'n':
          tracker.drop({});
          break;
        case 'x':
          tracker.detach();
          break;
        default:
          FAIL() << "no step " << step;
      }
    }
    EXPECT_EQ(heard, c.heard) << c.name << " (" << c.steps << ")";
  }
}

TEST(FileDropTracker, AnnouncedWhileTheFilesAreTheShells) {
  FileDropTracker tracker(nullptr);
  EXPECT_FALSE(tracker.announced());
  tracker.hover({});
  EXPECT_FALSE(tracker.announced());
  tracker.hover({"/a"});
  EXPECT_TRUE(tracker.announced());
  const auto turn = tracker.leave();
  EXPECT_TRUE(tracker.announced());  // until the leave settles
  EXPECT_TRUE(tracker.back());       // came back: the same drag goes on
  EXPECT_FALSE(tracker.back());      // no leave pending any more
  tracker.settle(turn);
  EXPECT_TRUE(tracker.announced());
  tracker.settle(tracker.leave());
  EXPECT_FALSE(tracker.announced());
}

}  // namespace
