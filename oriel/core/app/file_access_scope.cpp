/*
 * Answers whether a path may be reached from three mutex-guarded sets (single files, folders with
 * their direct entries, whole trees), normalising stored and queried paths alike and comparing
 * them as text, without looking at the disk.
 */
#include "app/file_access_scope.hpp"

#include <string>

namespace oriel {
namespace {

// Dot segments resolved and no trailing separator, so that one place has one spelling.
std::filesystem::path normal(const std::filesystem::path& path) {
  auto out = path.lexically_normal();
  // Turns "/a/b/" into "/a/b"; a bare root keeps its separator.
  if (!out.has_filename() && out.has_relative_path()) out = out.parent_path();
  return out;
}

}  // namespace

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

void FileAccessScope::allow_file(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  files_.insert(normal(file));
}

void FileAccessScope::allow_directory(const std::filesystem::path& folder, bool recursive) {
  std::lock_guard lock(mutex_);
  (recursive ? trees_ : folders_).insert(normal(folder));
}

bool FileAccessScope::allows(const std::filesystem::path& path) const {
  const auto target = normal(path);
  std::lock_guard lock(mutex_);
  if (files_.count(target) || folders_.count(target) || folders_.count(target.parent_path()))
    return true;
  // With tree "/a", the path "/a/b/c" matches at the third step.
  for (auto at = target; at.has_relative_path(); at = at.parent_path()) {
    if (trees_.count(at)) return true;
  }
  return false;
}

}  // namespace oriel
