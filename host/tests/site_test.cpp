// The compiled-in site: every entry decompresses to the file of the site folder, byte for byte,
// and the script hash matches one computed here, independently of the build step.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "app_settings.hpp"
#include "site_assets.hpp"

namespace {

namespace fs = std::filesystem;

// Keys take the form the table uses: a leading slash and forward slashes on every platform, as in
// `/assets/javascript.svg`. Folders get no entry. The folder is read when the test runs, so a site
// changed after the build shows up as a difference.
std::map<std::string, std::string> site_folder_files() {
  std::map<std::string, std::string> files;
  const fs::path root = LUMIVAR_SITE_DIR;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    std::ifstream in(item.path(), std::ios::binary);
    std::string key = "/";
    key += fs::relative(item.path(), root).generic_string();
    files[key] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  return files;
}

// FIPS 180-4 SHA-256, written out here so the test does not share code with the build step.
std::array<std::uint8_t, 32> sha256(const std::string& message) {
  static constexpr std::uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
      0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
      0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
      0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
      0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
      0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
      0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
      0xc67178f2};
  std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::string data = message;
  const std::uint64_t bit_length = std::uint64_t{message.size()} * 8;
  // Padding is one 0x80 byte, zeros up to 56 bytes past a multiple of 64, then the 8-byte length.
  // `abc` takes 3 + 1 + 52 + 8 = 64 bytes, one block; a 56-byte message no longer fits in one and
  // takes two.
  data += '\x80';
  while (data.size() % 64 != 56) data += '\0';
  // The length is in bits and goes most significant byte first.
  for (int i = 7; i >= 0; --i) data += static_cast<char>(bit_length >> (8 * i));
  // The amount must be 1 to 31, because shifting a 32-bit value by 32 is undefined; the amounts
  // used here run from 2 to 25.
  auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (std::size_t block = 0; block < data.size(); block += 64) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      w[i] = 0;
      // Four bytes form a word, first byte highest. Without the cast a byte from 0x80 up could be
      // sign-extended and overwrite the bits already gathered.
      for (int j = 0; j < 4; ++j)
        w[i] = (w[i] << 8) | static_cast<std::uint8_t>(data[block + 4 * i + j]);
    }
    // Each new word is built from words 2, 7, 15 and 16 places back, so the loop has to run
    // upwards: word 16 reads words 14, 9, 1 and 0.
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // The rounds work on copies; the old state is added back after them, which chains each block
    // to the ones before.
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      // These sums are meant to wrap at 32 bits, which unsigned arithmetic guarantees.
      const std::uint32_t t1 =
          hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const std::uint32_t t2 =
          (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      // The order counts: each variable takes its neighbour's value before that neighbour is
      // overwritten, and e needs the old d.
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += hh;
  }
  std::array<std::uint8_t, 32> digest{};
  // Each word gives its highest byte first: byte 5 is h[1] shifted right by 16.
  for (int i = 0; i < 32; ++i)
    digest[i] = static_cast<std::uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  return digest;
}

// Three bytes become four characters. For 32 bytes that is ten full groups and one of two bytes,
// so 44 characters ending in a single `=`.
std::string base64(const std::array<std::uint8_t, 32>& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Bytes past the end count as zero here; their characters are replaced by `=` below.
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) |
                            (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                            (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(base64(sha256("")), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
  EXPECT_EQ(base64(sha256("abc")), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
  // With padding this message fills 1024 bytes, so it also checks the chaining over 16 blocks.
  EXPECT_EQ(base64(sha256(std::string(1000, 'a'))), "Qe3s5C1j6Nm/UVqbppMuHCDLyfWl0TRkWttdsblzfqM=");
}

TEST(SiteAssets, HoldsEveryFileOfTheSiteFolderExactly) {
  const auto files = site_folder_files();
  const auto table = lumivar::site_assets();
  ASSERT_TRUE(table);
  // Equal counts, together with a hit for each file below, rule out extra entries in the table.
  ASSERT_EQ(table->entries().size(), files.size());
  for (const auto& [key, bytes] : files) {
    ASSERT_NE(table->stream(key), nullptr) << key;
    const auto stored = table->get(key);
    ASSERT_TRUE(stored.has_value()) << key;
    EXPECT_TRUE(*stored == bytes) << key << ": decompressed " << stored->size()
                                  << " bytes, file has " << bytes.size();
  }
  // Naming known files keeps the test from passing when both the folder and the table are empty.
  for (const char* key : {"/index.html", "/main.js", "/styles.css", "/assets/javascript.svg",
                          "/assets/shell-logo.svg"}) {
    EXPECT_TRUE(files.contains(key)) << key;
  }
}

TEST(SiteAssets, StoresTheFilesCompressed) {
  const auto files = site_folder_files();
  const auto table = lumivar::site_assets();
  std::size_t stored = 0;
  std::size_t original = 0;
  for (const auto& entry : table->entries()) {
    stored += entry.stream.size();
    // at() throws for a key that has no file in the folder, which fails the test.
    original += files.at(entry.key).size();
  }
  // The limit holds for the total, so a single small file may shrink less. Multiplying first
  // matters: 2 / 3 alone would be 0 in integers.
  EXPECT_LT(stored, original * 2 / 3) << "stored " << stored << " of " << original;
}

TEST(SiteAssets, CarriesTheScriptHashOfMainJs) {
  const auto files = site_folder_files();
  const auto table = lumivar::site_assets();
  const std::string expected = "'sha256-" + base64(sha256(files.at("/main.js"))) + "'";
  // One quote, the 7 characters of `sha256-`, 44 of base64 and a closing quote make 53.
  ASSERT_EQ(expected.size(), 53u);
  ASSERT_EQ(table->global_hashes().size(), 1u);
  EXPECT_EQ(table->global_hashes()[0].kind, oriel::PolicyHash::Kind::Script);
  EXPECT_EQ(table->global_hashes()[0].source, expected);
  EXPECT_TRUE(table->page_hashes().empty());
  // With no hashes tied to a page, the list for index.html is just the global one.
  EXPECT_EQ(table->policy_hashes("/index.html"), table->global_hashes());
}

TEST(SiteAssets, IsTheTableOfTheSettings) {
  auto assembled = lumivar::assemble_settings();
  // This has to hold before the next line, since std::get throws when assembling ended in the
  // other alternative.
  ASSERT_TRUE(std::holds_alternative<oriel::AppSettings>(assembled));
  EXPECT_EQ(std::get<oriel::AppSettings>(assembled).assets, lumivar::site_assets());
}

}  // namespace
