// Signatures follow the WHATWG MIME Sniffing Standard's tables for images, audio and video,
// fonts, archives and unknown types (HTML, XML, PDF, PostScript and byte-order marks), plus
// executables and "#!" scripts. The binary-versus-text fallback of that standard is left out on
// purpose: a file without a signature gets its type from its name.
#include "site/sniff.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace oriel::site {
namespace {

// The standard looks at no more than this many leading bytes.
constexpr std::size_t kHeaderLimit = 1445;

// One row of a signature table. A mask must be at least as long as its pattern, and the pattern
// must hold zero wherever the mask clears bits, because matches() masks the input byte but not the
// pattern byte. Patterns and masks that contain a zero byte need the "sv" suffix: a plain literal
// turned into a string_view ends at its first zero.
struct Signature {
  std::string_view pattern;
  std::string_view mask;  // empty: every byte must match exactly
  bool skip_whitespace;
  std::string_view type;
};

// The vertical tab, 0x0B, is not in the set, so a document that begins with one is not recognised
// as HTML or XML.
constexpr bool is_whitespace(unsigned char c) {
  return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

// A line break does not count: "<html>" and "<html lang" are accepted, "<html" followed by a
// newline is not.
constexpr bool is_tag_terminator(unsigned char c) { return c == 0x20 || c == 0x3E; }

bool matches(std::string_view bytes, const Signature& sig) {
  std::size_t at = 0;
  if (sig.skip_whitespace) {
    while (at < bytes.size() && is_whitespace(static_cast<unsigned char>(bytes[at]))) ++at;
  }
  // The skip stops at bytes.size() at the latest, so the subtraction cannot wrap. Input shorter
  // than the pattern fails here, which keeps the loop below in bounds.
  if (bytes.size() - at < sig.pattern.size()) return false;
  for (std::size_t i = 0; i < sig.pattern.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[at + i]);
    // With a mask byte of 0x00 any input byte becomes 0 and equals the pattern's 0. That is how
    // the four bytes after "RIFF", which differ from file to file, are passed over.
    if (!sig.mask.empty()) b &= static_cast<unsigned char>(sig.mask[i]);
    if (b != static_cast<unsigned char>(sig.pattern[i])) return false;
  }
  return true;
}

using namespace std::string_view_literals;

// HTML: a tag name after "<" and leading white space, followed by a space or ">".
constexpr std::array<std::string_view, 16> kHtmlTags = {
    "!DOCTYPE HTML", "HTML", "HEAD",  "SCRIPT", "IFRAME", "H1",   "DIV", "FONT",
    "TABLE",         "A",    "STYLE", "TITLE",  "B",      "BODY", "BR",  "P"};

bool is_html(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size() && is_whitespace(static_cast<unsigned char>(bytes[at]))) ++at;
  const auto rest = bytes.substr(at);
  if (rest.empty() || rest[0] != '<') return false;
  // The array's size is written out, so it must change with the list. A size larger than the list
  // would leave empty tags, and an empty tag would accept "<>" as HTML.
  for (auto tag : kHtmlTags) {
    // The two extra bytes are the "<" before the tag and the terminator after it: "<P>" is 3 bytes
    // for a tag of 1.
    if (rest.size() < tag.size() + 2) continue;
    bool same = true;
    // Clearing bit 0x20 turns "h" (0x68) into "H" (0x48). It would also turn "!" (0x21) into 0x01,
    // so characters other than letters skip that step.
    for (std::size_t i = 0; i < tag.size() && same; ++i) {
      const auto c = static_cast<unsigned char>(rest[1 + i]);
      const auto t = static_cast<unsigned char>(tag[i]);
      // Letters compare without case; "!", " " and digits exactly.
      same = (t >= 'A' && t <= 'Z') ? (c & 0xDF) == t : c == t;
    }
    // A failed terminator check moves on to the next tag instead of giving up: "<BR>" first agrees
    // with "B", fails on the "R", and is found later as "BR".
    if (same && is_tag_terminator(static_cast<unsigned char>(rest[1 + tag.size()]))) return true;
  }
  // A comment: "<!--" and a space or ">".
  return rest.size() >= 5 && rest.substr(0, 4) == "<!--" &&
         is_tag_terminator(static_cast<unsigned char>(rest[4]));
}

// The byte-order mark rows have masks of four bytes, so a fourth byte must exist even though its
// value, and for UTF-16 the third's, is ignored. A file holding nothing but the mark does not
// match.
constexpr std::array kUnknownTypes = {
    Signature{"<?xml", {}, true, "text/xml"},
    Signature{"%PDF-", {}, false, "application/pdf"},
    Signature{"%!PS-Adobe-", {}, false, "application/postscript"},
    Signature{"\xFE\xFF\x00\x00"sv, "\xFF\xFF\x00\x00"sv, false, "text/plain"},
    Signature{"\xFF\xFE\x00\x00"sv, "\xFF\xFF\x00\x00"sv, false, "text/plain"},
    Signature{"\xEF\xBB\xBF\x00"sv, "\xFF\xFF\xFF\x00"sv, false, "text/plain"},
};

constexpr std::array kImages = {
    Signature{"\x00\x00\x01\x00"sv, {}, false, "image/x-icon"},
    Signature{"\x00\x00\x02\x00"sv, {}, false, "image/x-icon"},
    Signature{"BM", {}, false, "image/bmp"},
    Signature{"GIF87a", {}, false, "image/gif"},
    Signature{"GIF89a", {}, false, "image/gif"},
    Signature{"RIFF\x00\x00\x00\x00WEBPVP"sv,
              "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, false, "image/webp"},
    Signature{"\x89PNG\x0D\x0A\x1A\x0A"sv, {}, false, "image/png"},
    Signature{"\xFF\xD8\xFF"sv, {}, false, "image/jpeg"},
};

// The "A" of "AIFF" and "AVI " is written \x41 because a hexadecimal escape takes in every hex
// digit that follows: "\x00A" would be the single byte 0x0A. The RIFF rows here and the WebP row
// differ from byte 8 on, so their order does not matter.
constexpr std::array kAudioVideo = {
    Signature{".snd", {}, false, "audio/basic"},
    Signature{"FORM\x00\x00\x00\x00\x41IFF"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
              false, "audio/aiff"},
    Signature{"ID3", {}, false, "audio/mpeg"},
    Signature{"OggS\x00"sv, {}, false, "application/ogg"},
    Signature{"MThd\x00\x00\x00\x06"sv, {}, false, "audio/midi"},
    Signature{"RIFF\x00\x00\x00\x00\x41VI "sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
              false, "video/avi"},
    Signature{"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
              false, "audio/wave"},
};

// The first row tests bytes 34 and 35 alone, so it needs at least 36 bytes of input and is tried
// ahead of the rows that look at the start.
constexpr std::array kFontsAndArchives = {
    // Embedded OpenType: 34 bytes of anything, then "LP".
    Signature{
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00LP"sv,
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"sv,
        false, "application/vnd.ms-fontobject"},
    Signature{"\x00\x01\x00\x00"sv, {}, false, "font/ttf"},
    Signature{"OTTO", {}, false, "font/otf"},
    Signature{"ttcf", {}, false, "font/collection"},
    Signature{"wOFF", {}, false, "font/woff"},
    Signature{"wOF2", {}, false, "font/woff2"},
    Signature{"\x1F\x8B\x08"sv, {}, false, "application/x-gzip"},
    Signature{"PK\x03\x04"sv, {}, false, "application/zip"},
    Signature{"Rar \x1A\x07\x00"sv, {}, false, "application/x-rar-compressed"},
};

// The ELF pattern is split in two literals because "E" is a hex digit and would otherwise become
// part of the \x7F escape.
constexpr std::array kPrograms = {
    Signature{"MZ", {}, false, "application/vnd.microsoft.portable-executable"},
    Signature{"\x7F"
              "ELF"sv,
              {},
              false,
              "application/x-executable"},
    Signature{"#!", {}, false, "text/x-shellscript"},
};

// Reads a big-endian number; the caller must make sure that four bytes exist from `at`. The casts
// keep bytes of 0x80 and above from becoming negative where char is signed.
std::uint32_t read_be32(std::string_view bytes, std::size_t at) {
  return (std::uint32_t{static_cast<unsigned char>(bytes[at])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8) |
         std::uint32_t{static_cast<unsigned char>(bytes[at + 3])};
}

// An ISO base media file whose "ftyp" box names an "mp4" brand.
bool is_mp4(std::string_view bytes) {
  if (bytes.size() < 12) return false;
  const std::uint32_t box_size = read_be32(bytes, 0);
  // The whole box must lie inside the bytes given, which sniff_content_type has already cut to
  // kHeaderLimit, so a longer box is not recognised. This check also keeps the brand loop in
  // range.
  if (bytes.size() < box_size || box_size % 4 != 0) return false;
  if (bytes.substr(4, 4) != "ftyp") return false;
  if (bytes.substr(8, 3) == "mp4") return true;
  // Bytes 8 to 11 hold the major brand and 12 to 15 a version number, which is skipped. With a box
  // size of 24 the loop reads the brands at 16 and 20; three letters are compared, so "mp41" and
  // "mp42" both match.
  for (std::size_t at = 16; at < box_size; at += 4) {
    if (bytes.substr(at, 3) == "mp4") return true;
  }
  return false;
}

// A Matroska header whose DocType element (0x4282) reads "webm" within the first 38 bytes.
bool is_webm(std::string_view bytes) {
  const std::size_t length = bytes.size();
  if (length < 4 || bytes.substr(0, 4) != "\x1A\x45\xDF\xA3"sv) return false;
  for (std::size_t at = 4; at + 1 < length && at < 38; ++at) {
    if (bytes[at] != '\x42' || bytes[at + 1] != '\x82') continue;
    std::size_t index = at + 2;
    if (index >= length) return false;
    // The element's size: a variable-length integer whose first byte tells its length.
    std::size_t size_length = 1;
    // The position of the first set bit gives the length: 0x84 has its top bit set, so the size
    // takes one byte, while 0x40 means two. The size's value is not used, just stepped over.
    for (unsigned mask = 0x80; size_length < 8 && index + size_length < length;
         mask >>= 1, ++size_length) {
      if (static_cast<unsigned char>(bytes[index]) & mask) break;
    }
    index += size_length;
    if (index + 4 >= length) return false;
    while (index < length && bytes[index] == '\0') ++index;
    // Another DocType does not end the search; the outer loop goes on to the next 0x42 0x82 pair.
    if (bytes.substr(index, 4) == "webm") return true;
  }
  return false;
}

// Returns the type of the first matching row, so row order decides between overlapping signatures.
// N is deduced, which lets a table grow without a change here.
template <std::size_t N>
std::optional<std::string_view> first_match(std::string_view bytes,
                                            const std::array<Signature, N>& table) {
  for (const auto& sig : table) {
    if (matches(bytes, sig)) return sig.type;
  }
  return std::nullopt;
}

}  // namespace

// Runs the checks from HTML down to programs and stops at the first answer, so an earlier check
// wins when two could match. The views returned point to string literals and stay valid after
// `bytes` is gone.
std::optional<std::string_view> sniff_content_type(std::string_view bytes) {
  bytes = bytes.substr(0, kHeaderLimit);
  if (is_html(bytes)) return "text/html";
  if (auto type = first_match(bytes, kUnknownTypes)) return type;
  if (auto type = first_match(bytes, kImages)) return type;
  if (auto type = first_match(bytes, kAudioVideo)) return type;
  if (is_mp4(bytes)) return "video/mp4";
  if (is_webm(bytes)) return "video/webm";
  if (auto type = first_match(bytes, kFontsAndArchives)) return type;
  return first_match(bytes, kPrograms);
}

// "a.tar.gz" is looked up as "gz", and "json" without a dot as "json". A name that ends in "."
// gives an empty extension, which matches no entry.
std::string_view content_type_for_name(std::string_view name) {
  const auto dot = name.rfind('.');
  const auto extension = dot == std::string_view::npos ? name : name.substr(dot + 1);
  struct Entry {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Entry kTypes[] = {
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  };
  for (const auto& entry : kTypes) {
    if (entry.extension == extension) return entry.type;
  }
  return "text/html";
}

}  // namespace oriel::site
