#pragma once
// Content types of the internal origin's answers: what the leading bytes say, and what a file
// name says.
#include <optional>
#include <string_view>

namespace oriel::site {

// Recognises a format by its leading bytes: images, audio and video, fonts, archives, HTML and
// XML documents, PDF and PostScript, Windows and ELF executables, "#!" scripts, and text that
// starts with a byte-order mark ("text/plain"). No value for anything else, plain scripts and
// stylesheets included.
std::optional<std::string_view> sniff_content_type(std::string_view bytes);

// The content type for a file name, from the text after its last "." (the whole name when it has
// none), compared case-sensitively; "text/html" for anything unknown.
std::string_view content_type_for_name(std::string_view name);

}  // namespace oriel::site
