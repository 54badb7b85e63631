#include "download_files.hpp"

#include <glib.h>
// renameat2 and RENAME_NOREPLACE.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace oriel::gtk {
namespace {

constexpr std::string_view kPartialPrefix = ".download-";
constexpr std::string_view kFallbackName = "download";

// Extensions that read as one, so that the number goes before both parts.
constexpr std::array<std::string_view, 6> kCompoundExtensions = {".tar.gz",  ".tar.bz2", ".tar.xz",
                                                                 ".tar.zst", ".tar.lz",  ".tar.Z"};

// An extension longer than this is not kept when a long name is shortened.
constexpr std::size_t kMaxKeptExtensionBytes = 24;

// Code points that a file name never shows as themselves: the C0 and C1 controls, and the marks
// that reorder the text around them ("report\u202Etxt.exe" would read as "reportexe.txt").
bool is_hidden_code_point(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool is_refused_character(char32_t c) {
  return c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
         c == '>' || c == '|';
}

// Decodes one UTF-8 sequence at text[i]; its length goes to length. Nothing for an invalid,
// overlong or surrogate sequence, whose first byte then counts alone.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t i, std::size_t& length) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char lead = byte(0);
  length = 1;
  if (lead < 0x80) return lead;
  std::size_t n = 0;
  char32_t c = 0;
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    n = 2, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    n = 3, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    n = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (i + n > text.size()) return std::nullopt;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(k) & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  length = n;
  return c;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         g_ascii_strncasecmp(text.data() + text.size() - suffix.size(), suffix.data(),
                             suffix.size()) == 0;
}

// Where the extension of a name starts (name.size() for none); a leading dot is no extension.
std::size_t extension_start(std::string_view name) {
  for (const auto compound : kCompoundExtensions) {
    if (name.size() > compound.size() && ends_with_ignoring_case(name, compound))
      return name.size() - compound.size();
  }
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

// The longest prefix of text of at most max bytes that ends on a whole UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Dots and spaces that begin or end a name: a hidden file, or a name that reads as another.
bool is_trimmed(char c) { return c == ' ' || c == '.'; }

Error io_error(const std::string& what, int error) {
  return Error{ErrorKind::Io, what + ": " + std::strerror(error)};
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  if (const auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos)
    suggested.remove_prefix(slash + 1);

  std::string name;
  name.reserve(suggested.size());
  for (std::size_t i = 0; i < suggested.size();) {
    std::size_t length = 1;
    const auto c = decode_utf8(suggested, i, length);
    if (!c || is_hidden_code_point(*c) || is_refused_character(*c)) {
      name += '_';
    } else {
      name.append(suggested.substr(i, length));
    }
    i += length;
  }

  std::size_t first = 0;
  while (first < name.size() && is_trimmed(name[first])) ++first;
  std::size_t last = name.size();
  while (last > first && is_trimmed(name[last - 1])) --last;
  name = name.substr(first, last - first);
  if (name.empty()) return std::string(kFallbackName);

  if (name.size() > kMaxDownloadNameBytes) {
    const std::string_view whole(name);
    std::string_view extension = whole.substr(extension_start(whole));
    if (extension.size() > kMaxKeptExtensionBytes) extension = {};
    const std::string_view stem = utf8_prefix(whole.substr(0, whole.size() - extension.size()),
                                              kMaxDownloadNameBytes - extension.size());
    name = std::string(stem) + std::string(extension);
  }
  return name;
}

std::string numbered_name(const std::string& name, unsigned n) {
  if (n == 0) return name;
  const std::size_t split = extension_start(name);
  return name.substr(0, split) + " (" + std::to_string(n) + ")" + name.substr(split);
}

std::filesystem::path download_folder() {
  const gchar* home = g_get_home_dir();
  if (const gchar* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
      downloads && *downloads) {
    if (g_mkdir_with_parents(downloads, 0755) == 0) return downloads;
  }
  return home ? std::filesystem::path(home) : std::filesystem::current_path();
}

Result<std::filesystem::path> make_partial_folder(const std::filesystem::path& folder) {
  std::string pattern = (folder / (std::string(kPartialPrefix) + "XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) return io_error("cannot make a folder in " + folder.string(), errno);
  return std::filesystem::path(buffer.data());
}

Result<std::filesystem::path> move_to_free_name(const std::filesystem::path& from,
                                                const std::filesystem::path& folder,
                                                const std::string& name) {
  bool replacing_moves = true;  // whether the file system knows a move that refuses to replace
  for (unsigned n = 0; n < kMaxNumberedNames; ++n) {
    const std::filesystem::path to = folder / numbered_name(name, n);
    if (replacing_moves) {
      if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return to;
      if (errno == EEXIST) continue;
      if (errno != EINVAL && errno != ENOSYS)
        return io_error("cannot move the download to " + to.string(), errno);
      replacing_moves = false;
    }
    // A second link claims the name only when nothing has it, as the move above does.
    if (link(from.c_str(), to.c_str()) == 0) {
      unlink(from.c_str());
      return to;
    }
    if (errno == EEXIST) continue;
    return io_error("cannot move the download to " + to.string(), errno);
  }
  return Error{ErrorKind::Io, "every name for " + name + " in " + folder.string() + " is taken"};
}

void remove_partial_folder(const std::filesystem::path& partial) {
  // Only ever a folder that make_partial_folder made.
  if (!partial.filename().string().starts_with(kPartialPrefix)) return;
  std::error_code ignored;
  std::filesystem::remove_all(partial, ignored);
}

}  // namespace oriel::gtk
