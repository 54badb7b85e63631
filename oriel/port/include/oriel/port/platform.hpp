#pragma once
// What the core and a backend tell each other about the platform. The backend says how its pages
// reach the shell; the core chooses every name that pages and the backend must share. Neither side
// needs to know which web engine runs.
#include <cstdint>
#include <string>
#include <string_view>

#include "oriel/port/protocol.hpp"  // generated: OperatingSystem

namespace oriel {

// How a document posts a text to the shell.
enum class PostChannel {
  HostObject,      // through a host object that the web view puts into every document
  MessageHandler,  // through a named script message handler that the backend registers
};

// Where the web view reaches the shell's internal site.
enum class InternalSiteAddress {
  HttpsHost,     // a reserved https host whose requests the web view hands to the shell
  CustomScheme,  // a scheme of the shell's own
};

// What a backend hands the core about its platform.
struct Platform {
  OperatingSystem system = OperatingSystem::Linux;
  PostChannel channel = PostChannel::MessageHandler;
  InternalSiteAddress site = InternalSiteAddress::CustomScheme;
};

// The names that pages and the backend share, chosen by the core and handed to the backend with
// every window.
struct ShellNames {
  std::string internal_origin;  // scheme://host, without a trailing slash
  std::string internal_scheme;  // the scheme of internal_origin
  std::string internal_host;    // the host of internal_origin
  // The pattern ("*" for any run of characters) that the web view's requests for the internal
  // origin match, for a web view that hands the shell requests by pattern.
  std::string resource_filter;
  std::string message_handler;  // the script message handler that pages post to
  // The two texts that a page's message shim posts for the resize borders of frameless windows;
  // the core never sees them as bridge messages.
  std::string left_mouse_down;
  std::string mouse_move;
  // The page global through which the message shim runs a script in one document alone, where
  // pages post through a host object (the web view names no document when it runs a script).
  std::string document_guard;
};

// A script of the shell's that runs only in the document with that number: the message shim's
// guard (ShellNames::document_guard) answers whether the number is its document's, and the script
// runs only on its yes. The script's block ends on a line of its own, so that a closing comment
// cannot swallow it. Where the guard is missing, the test fails and nothing runs. (A block, not a
// function: the engine compiles every script it is handed, and a nested function would be
// compiled a second time.)
inline std::string script_for_document(std::string_view guard, std::uint64_t document,
                                       std::string_view script) {
  std::string text = "if(window[\"";
  text += guard;
  text += "\"](" + std::to_string(document) + ")){";
  text += script;
  text += "\n}";
  return text;
}

}  // namespace oriel
