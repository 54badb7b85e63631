#pragma once
// Lumivar's settings record: every constant of the application, written once.
#include <string>
#include <variant>

#include "oriel/result.hpp"
#include "oriel/settings.hpp"

namespace lumivar {

inline constexpr const char* kProductName = "Lumivar";
inline constexpr const char* kVersionText = "3.6.0";
inline constexpr const char* kAuthors = "you";
// Also the executable's file description: the Windows build reads it from here for its version
// block, which this text's length keeps at 420 bytes.
inline constexpr const char* kDescription = "Oriel app";
inline constexpr const char* kWorkspaceAddress = "https://workspace.lumivar.app/";
inline constexpr const char* kWindowLabel = "main";
inline constexpr const char* kBundleIdentifier = "com.orvelle.quandrel";
inline constexpr const char* kSiteFolder = "../src";
inline constexpr const char* kShellOpenPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

// A start-up step that failed: its fatal message and the error it gave.
struct FatalStop {
  std::string message;
  oriel::Error error;
};

// Builds the complete record; fails only if a fixed text does not parse or compile.
std::variant<oriel::AppSettings, FatalStop> assemble_settings();

}  // namespace lumivar
