// lumivar-dev message: a posted text through the client's own bridge, as the welcome page at the
// internal origin would post it.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <string>

#include "dev_tool.hpp"
#include "oriel/internal_origin.hpp"
#include "oriel/port/texts.hpp"

namespace {

using lumivar::testing::run_dev;

// A group call from the welcome page, quoted for the shell.
std::string message_of(const std::string& group, const std::string& message) {
  return "message --url " + std::string(oriel::kLinuxInternalOrigin) +
         "/ '{\"cmd\":\"orielGroup\",\"callback\":1,\"error\":2,"
         "\"__orielModule\":\"" +
         group + "\",\"message\":" + message + "}'";
}

TEST(DevMessage, AGroupsOwnNameIsAModuleNotEnabled) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"App", R"({"cmd":"App"})"},
      {"Event", R"({"cmd":"Event"})"},
      {"Shell", R"({"cmd":"Shell"})"},
      {"Notification", R"({"cmd":"Notification"})"},
      {"Window", R"({"cmd":"Window"})"},
      {"Window", R"({"cmd":"manage","data":{"cmd":{"type":"Window"}}})"},
  };
  for (const auto& [group, message] : cases) {
    const auto run = run_dev(message_of(group, message));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"" + oriel::texts::module_not_enabled(group) + "\""),
              std::string::npos)
        << message << "\n"
        << run.out;
  }
}

}  // namespace
#endif  // _WIN32
