// What pages receive for the values that backends report: the shapes that page code reads.
#include "bridge/window_values.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using nlohmann::json;
using oriel::Monitor;
using oriel::PhysicalPosition;
using oriel::PhysicalSize;
using oriel::Theme;

// Results are compared as parsed JSON, so key order and spacing in the expected texts don't
// matter, while key names, nulls and nesting do.
TEST(WindowValues, EventPayloads) {
  const std::vector<std::pair<oriel::WindowEventPayload, std::string>> cases = {
      {std::monostate{}, "null"},
      {PhysicalSize{800, 600}, R"({"width":800,"height":600})"},
      {PhysicalPosition{-30, 250}, R"({"x":-30,"y":250})"},  // off the left edge: signed
      {oriel::ScaleChange{1.5, PhysicalSize{960, 720}},
       R"({"scaleFactor":1.5,"size":{"width":960,"height":720}})"},
      {Theme::Dark, R"("dark")"},
      {Theme::Light, R"("light")"},
      {oriel::FilePaths{"C:\\a b.txt", "/home/\xC3\xA9t\xC3\xA9"},
       R"(["C:\\a b.txt","/home/\u00e9t\u00e9"])"},
      {oriel::FilePaths{}, "[]"},
  };
  for (const auto& [payload, expected] : cases)
    EXPECT_EQ(oriel::page_value(payload), json::parse(expected)) << expected;
}

TEST(WindowValues, QueryAnswers) {
  const Monitor named{"DISPLAY1", PhysicalSize{1280, 1024}, PhysicalPosition{0, 0}, 1.25};
  // At x -800 and 800 wide, this monitor ends where the named one begins. Its missing name must
  // stay in the object as null rather than drop the key.
  const Monitor unnamed{std::nullopt, PhysicalSize{800, 600}, PhysicalPosition{-800, 0}, 1.0};
  const std::string named_json =
      R"({"name":"DISPLAY1","size":{"width":1280,"height":1024},"position":{"x":0,"y":0},)"
      R"("scaleFactor":1.25})";
  const std::string unnamed_json =
      R"({"name":null,"size":{"width":800,"height":600},"position":{"x":-800,"y":0},)"
      R"("scaleFactor":1.0})";
  // The spelled-out types pick the variant's alternative: an empty optional monitor becomes null,
  // while an empty list of monitors stays an array.
  const std::vector<std::pair<oriel::WindowAnswer, std::string>> cases = {
      {true, "true"},
      {2.0, "2.0"},
      {std::string("Lumivar"), R"("Lumivar")"},
      {PhysicalSize{1616, 1239}, R"({"width":1616,"height":1239})"},
      {PhysicalPosition{8, 31}, R"({"x":8,"y":31})"},
      {std::optional<Monitor>(named), named_json},
      {std::optional<Monitor>(), "null"},  // the system names no monitor
      {std::vector<Monitor>{named, unnamed}, "[" + named_json + "," + unnamed_json + "]"},
      {std::vector<Monitor>{}, "[]"},
      {Theme::Dark, R"("dark")"},
  };
  for (const auto& [answer, expected] : cases)
    EXPECT_EQ(oriel::page_value(answer), json::parse(expected)) << expected;
}

}  // namespace
