// oriel-asset-table: turns a site folder into the C++ source of its AssetTable.
//
//   oriel-asset-table --site DIR --output FILE.cpp --namespace NS --function NAME
//
// Every regular file under DIR becomes one entry, keyed by its path relative to DIR with "/"
// between folders and a leading "/", and stored as a Brotli stream at the encoder's best
// quality. Every script (".js", ".mjs") adds its hash to the global policy hashes. The source
// defines `NS::NAME()`, returning the table shared, built once on first use.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>

#include "site/perfect_hash.hpp"

namespace fs = std::filesystem;

namespace {

// The original bytes are kept beside the compressed stream because script hashes and the size
// notes are taken from them. The stream stays empty until main fills it.
struct SiteFile {
  std::string key;
  std::string bytes;
  std::string stream;
};

// Ends with status 1, while missing options end main with 2. std::exit does not unwind, so local
// objects of the callers are not destroyed.
[[noreturn]] void fail(const std::string& message) {
  std::cerr << "oriel-asset-table: " << message << "\n";
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  // Binary mode keeps line endings as they are on disk; a translated newline would change both the
  // stored content and the script's hash.
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) fail("cannot read " + path.string());
  return bytes;
}

std::string compress(const std::string& bytes, const std::string& key) {
  // Gives an upper bound for the output, or 0 when the input is too long for one to be computed.
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) fail(key + " is too large to compress");
  std::string out(size, '\0');
  // size goes in as the buffer's capacity and comes back as the stream's length, which is why the
  // buffer is cut down afterwards.
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             &size, reinterpret_cast<std::uint8_t*>(out.data()))) {
    fail("cannot compress " + key);
  }
  out.resize(size);
  return out;
}

// "'sha256-" + padded standard Base64 of the SHA-256 digest + "'".
std::string script_hash(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr))
    fail("SHA-256 failed");
  // The extra byte is for the terminating NUL that EVP_EncodeBlock writes. A digest of 32 bytes
  // needs 4 * (34 / 3) = 44 characters, so 45 are reserved; the call returns 44 and the resize
  // drops the NUL.
  std::string base64(4 * ((length + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest,
                                      static_cast<int>(length));
  base64.resize(static_cast<std::size_t>(written));
  return "'sha256-" + base64 + "'";
}

// A C++ string literal for any bytes: printable ASCII as it is, everything else as an octal
// escape of three digits (so that no following digit can join it).
std::string literal(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    // The question mark is escaped as well, so that two in a row can't start a trigraph. The loop
    // variable is unsigned so that byte 0xE9 becomes \351 and not a sign-extended number too long
    // for the buffer.
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
    }
  }
  return out + "\"";
}

// The match is on case and on the whole ending: "/app.mjs" counts, "/app.JS" and "/data.json"
// don't.
bool is_script(std::string_view key) { return key.ends_with(".js") || key.ends_with(".mjs"); }

std::vector<SiteFile> read_site(const fs::path& root) {
  std::error_code error;
  if (!fs::is_directory(root, error)) fail("no site folder at " + root.string());
  std::vector<SiteFile> files;
  // The loop stops both at the end and on an error, so error has to be checked after it to tell a
  // full listing from a broken one.
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file()) continue;
    std::string key;
    // For DIR/js/app.js the relative path has the parts "js" and "app.js", which gives
    // "/js/app.js" whatever separator the platform uses.
    for (const auto& part : fs::relative(it->path(), root)) key += "/" + part.generic_string();
    files.push_back({key, read_file(it->path()), {}});
  }
  if (error) fail("cannot list " + root.string() + ": " + error.message());
  // Directory order is unspecified; sorting makes the same folder give the same source on each
  // run.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  return files;
}

// A file's index in files ties the output together: it numbers the kStream arrays, and slot_keys
// refers to files by it. The layout must therefore come from keys in this same order.
std::string generate(const std::vector<SiteFile>& files,
                     const oriel::site::PerfectHashLayout& layout, const std::string& ns,
                     const std::string& function) {
  std::ostringstream out;
  out << "// Generated at build time by oriel-asset-table from the site folder; never edited or "
         "kept.\n"
         "#include <memory>\n#include <string>\n#include <vector>\n\n#include "
         "\"oriel/asset_table.hpp\"\n\n"
         "namespace {\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& f = files[i];
    out << "// " << literal(f.key) << ": " << f.bytes.size() << " bytes, stored as "
        << f.stream.size() << "\n";
    // Even an empty file compresses to at least one byte, so no array is emitted with zero length.
    out << "constexpr unsigned char kStream" << i << "[] = {";
    for (std::size_t b = 0; b < f.stream.size(); ++b) {
      if (b % 16 == 0) out << "\n   ";
      char hex[8];
      // Without the cast, a byte above 0x7F could be sign-extended to eight hex digits and be cut
      // off by the buffer.
      std::snprintf(hex, sizeof hex, " 0x%02x,", static_cast<unsigned char>(f.stream[b]));
      out << hex;
    }
    out << "\n};\n\n";
  }
  // The emitted helper passes the size along, so zero bytes inside a stream don't end the string.
  // std::hex stays in force until std::dec; without that, the displacements below would come out
  // in hex.
  out << "std::string stream(const unsigned char* bytes, std::size_t size) {\n"
         "  return std::string(reinterpret_cast<const char*>(bytes), size);\n}\n\n"
         "}  // namespace\n\n"
      << "namespace " << ns << " {\n\n"
      << "std::shared_ptr<const oriel::AssetTable> " << function << "() {\n"
      << "  static const std::shared_ptr<const oriel::AssetTable> table = std::make_shared<const "
         "oriel::AssetTable>(\n"
      << "      0x" << std::hex << layout.hash_key << std::dec << "ULL,\n"
      << "      std::vector<oriel::AssetSlotDisplacement>{";
  for (const auto& d : layout.displacements) out << "{" << d.d1 << "u, " << d.d2 << "u}, ";
  out << "},\n      std::vector<oriel::AssetEntry>{\n";
  // Entries are written in slot order, not in key order, so that an entry's position in the
  // emitted vector is its slot.
  for (std::size_t index : layout.slot_keys) {
    out << "          {" << literal(files[index].key) << ", stream(kStream" << index
        << ", sizeof kStream" << index << ")},\n";
  }
  out << "      },\n      std::vector<oriel::PolicyHash>{\n";
  for (const auto& f : files) {
    if (is_script(f.key)) {
      // The hash covers the uncompressed bytes, since a browser hashes the script it is about to
      // run, after decoding.
      out << "          {oriel::PolicyHash::Kind::Script, " << literal(script_hash(f.bytes))
          << "},  // " << literal(f.key) << "\n";
    }
  }
  out << "      },\n      oriel::PagePolicyHashes{});\n  return table;\n}\n\n}  // namespace " << ns
      << "\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  // Arguments are taken as pairs of name and value. A last name without a value is dropped, and
  // then reported as missing if it is required; a repeated name keeps its last value, and an
  // unknown one is ignored.
  for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  for (const char* required : {"--site", "--output", "--namespace", "--function"}) {
    if (!options.count(required)) {
      std::cerr << "usage: oriel-asset-table --site DIR --output FILE.cpp --namespace NS "
                   "--function NAME\n";
      return 2;
    }
  }

  auto files = read_site(options["--site"]);
  for (auto& f : files) f.stream = compress(f.bytes, f.key);

  // These views point into the keys of files, so files must not be changed or reordered while they
  // are in use.
  std::vector<std::string_view> keys;
  for (const auto& f : files) keys.emplace_back(f.key);
  const auto layout = oriel::site::build_perfect_hash(keys);
  if (!layout) fail("cannot lay out the table's keys");

  const std::string source =
      generate(files, *layout, options["--namespace"], options["--function"]);
  const fs::path output = options["--output"];
  // The source is written beside the output and then renamed over it, so a failed write leaves an
  // earlier output as it was. The inner block closes the stream first, because Windows may refuse
  // to rename an open file.
  const fs::path partial = output.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << source;
    // Flushing here brings out errors still hidden in the buffer, such as a full disk; a file that
    // could not be opened fails here too.
    if (!out.flush()) fail("cannot write " + partial.string());
  }
  std::error_code error;
  fs::rename(partial, output, error);
  if (error) fail("cannot write " + output.string() + ": " + error.message());
  return 0;
}
