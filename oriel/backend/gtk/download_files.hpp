#pragma once
// Where a download lands and under which name, and the one step that puts it there. A download
// is written into a private folder of its own inside the download folder and moved to its final
// name only once it is complete, with a move that never replaces an existing file: whatever
// happens to the download, no file that was there before is overwritten, truncated or deleted,
// and a failed download leaves nothing under a final name.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "oriel/result.hpp"

namespace oriel::gtk {

// The name a server or link suggests, made safe as one file name in the download folder: only
// its last path component, no control, format or other invisible characters (the marks that
// reorder text, line and paragraph separators, tag characters, fillers), none of the characters
// that other systems' file names refuse (\ / : * ? " < > |), invalid UTF-8 replaced, every run of
// spaces made one plain space (no padding that pushes a second extension out of sight), no
// leading dots (no hidden files) or spaces, no trailing dots or spaces, at most
// kMaxDownloadNameBytes bytes with its extension kept. A name that the desktop would start as a
// program (a launcher, ".desktop") gets ".download" after it, and stays a plain file. "download"
// when nothing is left.
inline constexpr std::size_t kMaxDownloadNameBytes = 200;
std::string safe_download_name(std::string_view suggested);

// The n-th name to try for a file: n = 0 is the name itself, then "report (1).txt",
// "report (2).txt"... The number goes before the extension, and before both parts of the
// usual compound ones ("archive (1).tar.gz").
std::string numbered_name(const std::string& name, unsigned n);

// How many numbered names a download tries before it gives up.
inline constexpr unsigned kMaxNumberedNames = 10000;

// The folder downloads go to: the XDG download folder when the user has one (made when it does
// not exist yet), else the home folder.
std::filesystem::path download_folder();

// A new private folder for one download's partial file inside folder: ".download-XXXXXX",
// readable by its owner only.
Result<std::filesystem::path> make_partial_folder(const std::filesystem::path& folder);

// Moves the complete file `from` to the first free numbered form of `name` in `folder`, never
// replacing a file that exists (the name is claimed by the move itself, so a file that appears
// meanwhile is not replaced either). Returns the final path.
Result<std::filesystem::path> move_to_free_name(const std::filesystem::path& from,
                                                const std::filesystem::path& folder,
                                                const std::string& name);

// Removes a download's private folder with what is in it; the folder holds only files that the
// download wrote.
void remove_partial_folder(const std::filesystem::path& partial);

// Marks a private folder as in use for as long as the returned descriptor stays open (a lock on
// the folder, which ends with the process however it ends); -1 when the folder is gone or another
// process holds it. A folder that nobody holds was left by a client that ended without removing it.
int hold_partial_folder(const std::filesystem::path& partial);

// Removes the private folders in folder that no running client holds, with what is in them.
void remove_abandoned_partial_folders(const std::filesystem::path& folder);

}  // namespace oriel::gtk
