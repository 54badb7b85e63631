#pragma once
// The system opener.
#include <filesystem>
#include <optional>
#include <string>

#include "oriel/result.hpp"

namespace oriel::gtk {

// Hands an address to the desktop's default handler, or to the named program as its one argument;
// no shell ever sees either.
Status open_address(const std::string& address, const std::optional<std::string>& program);

// Opens a local file with the desktop's default program for its type.
Status open_file(const std::filesystem::path& file);
// Shows a local file selected in the desktop's file manager (the FileManager1 interface on the
// session bus); where no file manager answers, opens the file's folder instead. Asynchronous.
void show_in_folder(const std::filesystem::path& file);

}  // namespace oriel::gtk
