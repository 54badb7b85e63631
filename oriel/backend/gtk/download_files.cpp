#include "download_files.hpp"

#include <glib.h>
// renameat2 and RENAME_NOREPLACE; flock.
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// Code points that a file name never shows as themselves, or shows as nothing at all: the C0 and
// C1 controls, the format characters (the marks that reorder the text around them, so that
// "report\u202Etxt.exe" reads as "reportexe.txt", zero-width characters, tag characters), the
// line and paragraph separators, and the characters that are meant to be ignored when shown (the
// Hangul fillers among them, which look like spaces that are not there).
bool is_hidden_code_point(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  switch (g_unichar_type(static_cast<gunichar>(c))) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
      return true;
    default:
      break;
  }
  return c == 0x034F || c == 0x115F || c == 0x1160 || (c >= 0x17B4 && c <= 0x17B5) ||
         (c >= 0x180B && c <= 0x180F) || c == 0x3164 || c == 0xFFA0 ||
         (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0x1D173 && c <= 0x1D17A) ||
         (c >= 0xE0000 && c <= 0xE007F);
}

// Spaces other than the plain one, which a name shows as a plain space.
bool is_other_space(char32_t c) {
  return c != ' ' && g_unichar_type(static_cast<gunichar>(c)) == G_UNICODE_SPACE_SEPARATOR;
}

// Extensions that the desktop starts as programs rather than opening as documents.
constexpr std::array<std::string_view, 1> kLauncherExtensions = {".desktop"};
// What a launcher's name gets after it, so that it stays a plain file.
constexpr std::string_view kPlainFileExtension = ".download";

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
    } else if (*c == ' ' || is_other_space(*c)) {
      if (name.empty() || name.back() != ' ') name += ' ';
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

  bool launcher = false;
  for (const auto extension : kLauncherExtensions)
    launcher |= ends_with_ignoring_case(name, extension);
  const std::size_t room = kMaxDownloadNameBytes - (launcher ? kPlainFileExtension.size() : 0);
  if (name.size() > room) {
    const std::string_view whole(name);
    std::string_view extension = whole.substr(extension_start(whole));
    if (extension.size() > kMaxKeptExtensionBytes) extension = {};
    const std::string_view stem =
        utf8_prefix(whole.substr(0, whole.size() - extension.size()), room - extension.size());
    name = std::string(stem) + std::string(extension);
  }
  if (launcher) name += kPlainFileExtension;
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

namespace {

// An open descriptor of the private folder at path (never one that a link leads to), or -1.
int open_partial_folder(const std::filesystem::path& partial) {
  return open(partial.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

int hold_partial_folder(const std::filesystem::path& partial) {
  const int fd = open_partial_folder(partial);
  if (fd < 0) return -1;
  // The lock is the folder's own; nobody else takes it but a client that finds it abandoned.
  struct stat held {};
  struct stat named {};
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &held) != 0 ||
      lstat(partial.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
      held.st_ino != named.st_ino) {
    // Taken, or removed as abandoned between its making and this lock: not this download's.
    close(fd);
    return -1;
  }
  return fd;
}

void remove_abandoned_partial_folders(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return;
  for (const auto& entry : entries) {
    if (!entry.path().filename().string().starts_with(kPartialPrefix)) continue;
    if (!entry.is_directory(error) || entry.is_symlink(error)) continue;
    const int fd = open_partial_folder(entry.path());
    if (fd < 0) continue;
    // A running client holds the folder of each of its downloads: only an unheld one goes.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) remove_partial_folder(entry.path());
    close(fd);
  }
}

}  // namespace oriel::gtk
