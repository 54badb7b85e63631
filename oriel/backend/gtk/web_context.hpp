#pragma once
// The web context behind the shell's web views: where the engine keeps its data, its sandbox,
// the web-process extension and the internal origin's scheme.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "oriel/port/platform.hpp"
#include "oriel/result.hpp"

namespace oriel::gtk {

class GtkBackend;

// A new context whose persistent data (storage, cookies, cache) lives in profile_dir, or in the
// engine's default place without one. Pages post to the names' message handler; requests for the
// internal scheme go to the backend's windows. Fails when the web-process extension cannot be
// found.
Result<WebKitWebContext*> make_web_context(const std::optional<std::filesystem::path>& profile_dir,
                                           const ShellNames& names, GtkBackend& backend);

// The folder that holds the web-process extension: the first of extension_folders() for this
// process's executable that has it.
std::optional<std::filesystem::path> extension_folder();

// Where an executable looks for the extension, in order: "oriel-webkit" beside it, the installed
// tree's private library folder relative to it, and, for a program inside a build tree (the
// nearest folder above it that holds the build's marker file), the folder the build wrote the
// extension to.
std::vector<std::filesystem::path> extension_folders(const std::filesystem::path& exe);

// Whether the engine's bubblewrap sandbox can start on this machine: runs it once, now.
bool sandbox_works();

// Starts finding out, on a thread of its own, whether the sandbox can start (it runs a program,
// which the rest of start-up need not wait for); the first call only. Call on the main thread.
void check_sandbox_early();

// What the check begun by check_sandbox_early() found, once it has ended (it begins now if it had
// not begun). The answer holds for the process's life. Call on the main thread.
bool sandbox_available();

}  // namespace oriel::gtk
