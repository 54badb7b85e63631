// The content sniffer's signature tables and the name table of the internal origin.
#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "site/sniff.hpp"

namespace {

using namespace std::string_literals;
using oriel::site::content_type_for_name;
using oriel::site::sniff_content_type;

// Reads a file below the directory that LUMIVAR_SITE_DIR names, in binary mode so that line ends
// stay as they are on Windows. A file that cannot be opened gives an empty string and no error, so
// a caller for whom empty bytes would pass has to check.
std::string read_site_file(const std::string& name) {
  std::ifstream in(std::string(LUMIVAR_SITE_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Takes a count, for the font row whose letters LP stand at offset 34 behind nothing but zeros.
std::string zeros(std::size_t n) { return std::string(n, '\0'); }

// One row of the table. The text in what also becomes part of the test's name, so it must stay
// unique after case_name has replaced its punctuation. An empty type means that the sniffer must
// give no answer.
struct SniffCase {
  const char* what;
  // A std::string carries its length, so zero bytes count; a row that holds them needs the s
  // suffix, or the text would end at the first zero. A hex escape also takes in the hex digits
  // after it, which is why some rows split their literal before a letter or write A as \x41.
  std::string bytes;
  std::optional<std::string> type;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failure would show the bytes of the struct instead of the row's name.
void PrintTo(const SniffCase& c, std::ostream* os) { *os << c.what; }

// An empty fixture, needed because TEST_P and the instantiation below are joined by its name.
class Sniff : public testing::TestWithParam<SniffCase> {};

TEST_P(Sniff, RecognisesLeadingBytes) {
  const auto& c = GetParam();
  const auto got = sniff_content_type(c.bytes);
  if (c.type) {
    // ASSERT leaves the test here, before the next line would read an empty optional.
    ASSERT_TRUE(got.has_value()) << c.what;
    EXPECT_EQ(*got, *c.type) << c.what;
  } else {
    // The message is built only when the check fails, and then got holds a value, so *got can be
    // read.
    EXPECT_FALSE(got.has_value()) << c.what << " gave " << *got;
  }
}

// Many rows stand beside a near miss that changes one thing. In the first mp4 row the box size
// 0x18 is 24: four bytes of size, ftyp, the major brand, four zeros and two compatible brands. The
// refused boxes claim 4096 bytes with 16 present, or 13, which is no multiple of four. In the last
// row 1445 spaces put the tag at offset 1445, where it must go unseen, although white space before
// a tag is otherwise skipped.
const SniffCase kCases[] = {
    // HTML: a document type declaration or one of the standard's tags, after white space.
    {"doctype, lower case", "<!doctype html>\n<html>", "text/html"},
    {"doctype, upper case", "<!DOCTYPE HTML>", "text/html"},
    {"doctype then space", "<!DoCtYpE hTmL lang>", "text/html"},
    {"leading white space", " \t\r\n\f<html>", "text/html"},
    {"html tag", "<html lang=\"en\">", "text/html"},
    {"head tag", "<HEAD>", "text/html"},
    {"script tag", "<script src=x>", "text/html"},
    {"iframe tag", "<iframe>", "text/html"},
    {"h1 tag", "<h1>Title", "text/html"},
    {"div tag", "<div class=a>", "text/html"},
    {"font tag", "<font>", "text/html"},
    {"table tag", "<table>", "text/html"},
    {"a tag", "<a href=x>", "text/html"},
    {"style tag", "<style>", "text/html"},
    {"title tag", "<title>", "text/html"},
    {"b tag", "<b>", "text/html"},
    {"body tag", "<body>", "text/html"},
    {"br tag", "<br>", "text/html"},
    {"p tag", "<p>", "text/html"},
    {"comment", "<!-- note -->", "text/html"},
    {"tag without its terminator", "<html", std::nullopt},
    {"tag followed by a letter", "<htmlx>", std::nullopt},
    {"h1 with an upper-case digit mask", "<H1>", "text/html"},
    {"unknown tag", "<section>", std::nullopt},
    {"comment without terminator", "<!--x", std::nullopt},
    {"doctype of another language", "<!doctype svg>", std::nullopt},
    {"vertical tab is not white space", "\v<html>", std::nullopt},
    // XML, PDF, PostScript, byte-order marks.
    {"xml declaration", "<?xml version=\"1.0\"?>", "text/xml"},
    {"xml after white space", "\n  <?xml version=\"1.0\"?>", "text/xml"},
    {"pdf", "%PDF-1.7\n", "application/pdf"},
    {"postscript", "%!PS-Adobe-3.0\n", "application/postscript"},
    {"postscript after white space", " %!PS-Adobe-3.0", std::nullopt},
    {"UTF-16BE mark", "\xFE\xFF\x00h"s, "text/plain"},
    {"UTF-16LE mark", "\xFF\xFEh\x00"s, "text/plain"},
    {"UTF-8 mark", "\xEF\xBB\xBFhello", "text/plain"},
    {"UTF-8 mark alone is too short", "\xEF\xBB\xBF", std::nullopt},
    // Images.
    {"icon", "\x00\x00\x01\x00\x01\x00"s, "image/x-icon"},
    {"cursor", "\x00\x00\x02\x00\x01\x00"s, "image/x-icon"},
    {"bmp", "BM\x36\x00"s, "image/bmp"},
    {"gif87a", "GIF87a..", "image/gif"},
    {"gif89a", "GIF89a..", "image/gif"},
    {"gif of an unknown version", "GIF90a..", std::nullopt},
    {"webp", "RIFF\x10\x20\x30\x40WEBPVP8 "s, "image/webp"},
    {"png", "\x89PNG\r\n\x1A\n\x00\x00"s, "image/png"},
    {"png without its line ends", "\x89PNG\n\x1A\n\x00\x00"s, std::nullopt},
    {"jpeg", "\xFF\xD8\xFF\xE0", "image/jpeg"},
    // Audio and video.
    {"basic audio", ".snd\x00\x00"s, "audio/basic"},
    {"aiff", "FORM\x01\x02\x03\x04\x41IFF"s, "audio/aiff"},
    {"mp3 with ID3", "ID3\x04\x00"s, "audio/mpeg"},
    {"ogg", "OggS\x00\x02"s, "application/ogg"},
    {"ogg without its zero byte", "OggS\x01\x02"s, std::nullopt},
    {"midi", "MThd\x00\x00\x00\x06\x00\x01"s, "audio/midi"},
    {"avi", "RIFF\x01\x02\x03\x04\x41VI LIST"s, "video/avi"},
    {"wave", "RIFF\x01\x02\x03\x04WAVEfmt "s, "audio/wave"},
    {"mp4, brand in the major brand",
     "\x00\x00\x00\x18"
     "ftypmp42\x00\x00\x00\x00isomavc1"s,
     "video/mp4"},
    {"mp4, brand among the compatible ones",
     "\x00\x00\x00\x18"
     "ftypisom\x00\x00\x00\x00mp41avc1"s,
     "video/mp4"},
    {"mp4 box without an mp4 brand",
     "\x00\x00\x00\x18"
     "ftypisom\x00\x00\x00\x00isomavc1"s,
     std::nullopt},
    {"mp4 box longer than the data",
     "\x00\x00\x10\x00"
     "ftypmp42\x00\x00\x00\x00"s,
     std::nullopt},
    {"mp4 box of an odd size",
     "\x00\x00\x00\x0D"
     "ftypmp42\x00\x00\x00\x00"s,
     std::nullopt},
    {"webm", "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm\x42\x87"s, "video/webm"},
    {"webm with a padded doc type", "\x1A\x45\xDF\xA3\x42\x82\x86\x00\x00webm\x00"s, "video/webm"},
    {"matroska that is not webm", "\x1A\x45\xDF\xA3\x42\x82\x88matroska"s, std::nullopt},
    {"webm header cut short", "\x1A\x45\xDF\xA3\x42\x82"s, std::nullopt},
    // Fonts.
    {"embedded opentype", zeros(34) + "LP" + zeros(4), "application/vnd.ms-fontobject"},
    {"truetype", "\x00\x01\x00\x00\x00\x0A"s, "font/ttf"},
    {"opentype", "OTTO\x00\x0A"s, "font/otf"},
    {"font collection", "ttcf\x00\x01"s, "font/collection"},
    {"woff", "wOFF\x00\x01"s, "font/woff"},
    {"woff2", "wOF2\x00\x01"s, "font/woff2"},
    // Archives.
    {"gzip", "\x1F\x8B\x08\x00"s, "application/x-gzip"},
    {"zip", "PK\x03\x04\x14\x00"s, "application/zip"},
    {"rar", "Rar \x1A\x07\x00\x01"s, "application/x-rar-compressed"},
    // Executables and scripts.
    {"windows executable", "MZ\x90\x00"s, "application/vnd.microsoft.portable-executable"},
    {"elf executable",
     "\x7F"
     "ELF\x02\x01"s,
     "application/x-executable"},
    {"shell script", "#!/bin/sh\necho hi\n", "text/x-shellscript"},
    // Nothing recognised.
    {"empty", "", std::nullopt},
    {"plain text", "hello, world", std::nullopt},
    {"script", "const x = 1;\n", std::nullopt},
    {"stylesheet", ":root {\n  color: red;\n}\n", std::nullopt},
    {"json", "{\"a\": 1}", std::nullopt},
    {"svg without a declaration", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>", std::nullopt},
    {"html tag past the header limit", std::string(1445, ' ') + "<html>", std::nullopt},
};

// Turns the row's text into a name GoogleTest accepts, with letters, digits and underscores:
// "doctype, lower case" becomes doctype__lower_case. Two rows that differ only in punctuation
// would get the same name, which GoogleTest refuses.
std::string case_name(const testing::TestParamInfo<SniffCase>& info) {
  std::string name = info.param.what;
  for (auto& c : name) {
    // isalnum is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the cast.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// Each row runs as a test of its own, named Table/Sniff.RecognisesLeadingBytes/ and then the row's
// name, which can be used in a filter.
INSTANTIATE_TEST_SUITE_P(Table, Sniff, testing::ValuesIn(kCases), case_name);

// Runs the sniffer over real files of the site. The page begins with a signature; the script, the
// stylesheet and the drawings do not, and must get no answer rather than a wrong one.
TEST(SniffSite, AnswersForThePageOnly) {
  EXPECT_EQ(sniff_content_type(read_site_file("index.html")),
            std::optional<std::string_view>("text/html"));
  for (const char* name :
       {"main.js", "styles.css", "assets/javascript.svg", "assets/shell-logo.svg"}) {
    const auto bytes = read_site_file(name);
    // A missing file reads as empty, and empty bytes get no type, so without this line the check
    // below would pass on a file that was not there.
    ASSERT_FALSE(bytes.empty()) << name;
    EXPECT_FALSE(sniff_content_type(bytes).has_value()) << name;
  }
}

// With no dot the whole name is looked up, so js gives text/javascript while index falls back to
// text/html. The last dot may lie in a directory: v1.2/readme is looked up as 2/readme, which is
// unknown.
TEST(ContentTypeForName, UsesTheTextAfterTheLastDot) {
  const std::pair<const char*, const char*> cases[] = {
      {"main.js", "text/javascript"},
      {"a/b.mjs", "text/javascript"},
      {"styles.css", "text/css"},
      {"x.less", "text/css"},
      {"x.sass", "text/css"},
      {"x.styl", "text/css"},
      {"data.csv", "text/csv"},
      {"index.html", "text/html"},
      {"favicon.ico", "image/vnd.microsoft.icon"},
      {"a.json", "application/json"},
      {"a.jsonld", "application/ld+json"},
      {"clip.mp4", "video/mp4"},
      {"blob.bin", "application/octet-stream"},
      {"letter.rtf", "application/rtf"},
      {"assets/javascript.svg", "image/svg+xml"},
      {"notes.txt", "text/plain"},
      // Case-sensitive, last dot only, unknown or missing extension: HTML.
      {"Main.JS", "text/html"},
      {"archive.tar.gz", "text/html"},
      {"x.min.js", "text/javascript"},
      {"index", "text/html"},
      {"js", "text/javascript"},
      {"assets/", "text/html"},
      {"trailing.", "text/html"},
      {"v1.2/readme", "text/html"},
      {"", "text/html"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(content_type_for_name(name), type) << name;
}

}  // namespace
