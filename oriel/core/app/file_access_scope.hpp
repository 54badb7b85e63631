#pragma once
// The paths that the shell's file operations may reach. It starts empty and grows at run time:
// a file dropped on a window is added itself, a dropped folder with its direct entries only.
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>

namespace oriel {

class FileAccessScope {
 public:
  void allow_file(const std::filesystem::path& file);
  // The folder and its direct entries; with `recursive`, everything below it too.
  void allow_directory(const std::filesystem::path& folder, bool recursive);
  [[nodiscard]] bool allows(const std::filesystem::path& path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> files_;
  std::set<std::filesystem::path> folders_;
  std::set<std::filesystem::path> trees_;
};

// A path from UTF-8 text, whatever the system's narrow encoding.
std::filesystem::path path_from_utf8(std::string_view text);

}  // namespace oriel
