#pragma once
// Lumivar's settings record: every constant of the application, written once.
#include <string>
#include <variant>

#include "lumivar_identity.hpp"
#include "oriel/result.hpp"
#include "oriel/settings.hpp"

namespace lumivar {

// The product name, version, description and bundle identifier come from the build's one
// record of them (lumivar_identity.hpp, generated from the top-level CMakeLists.txt), which the
// Windows version block and the packages read too.
inline constexpr const char* kAuthors = "you";
inline constexpr const char* kWorkspaceAddress = "https://workspace.lumivar.app/";
inline constexpr const char* kWindowLabel = "main";
inline constexpr const char* kSiteFolder = "../src";
inline constexpr const char* kShellOpenPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

// The fatal message of the run step, for the client and its developer tool alike.
inline constexpr const char* kRunFailure = "error while running the Lumivar application";

// A start-up step that failed: its fatal message and the error it gave.
struct FatalStop {
  std::string message;
  oriel::Error error;
};

// Builds the complete record; fails only if a fixed text does not parse or compile.
std::variant<oriel::AppSettings, FatalStop> assemble_settings();

}  // namespace lumivar
