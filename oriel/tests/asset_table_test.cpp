// The AssetTable: exact-match lookup through its perfect-hash layout, decompression on each
// lookup, and the policy hashes of a page.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asset_stored_stream.hpp"
#include "oriel/asset_table.hpp"
#include "site/perfect_hash.hpp"

namespace {

using oriel::AssetEntry;
using oriel::AssetTable;
using oriel::PolicyHash;
using oriel::testing_support::stored_stream;

// Stores each file as a hand-built stream, so the expected bytes do not depend on a compressor.
// The check is EXPECT_TRUE because the ASSERT macros cannot be used in a function that returns a
// value.
AssetTable table_of(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<AssetEntry> entries;
  for (const auto& [key, bytes] : files) entries.push_back({key, stored_stream(bytes)});
  auto table = AssetTable::build(std::move(entries));
  EXPECT_TRUE(table.has_value());
  return std::move(*table);
}

// The three bits written are 0, 1, 1, lowest first, which makes 2 + 4 = 6; padding fills the rest
// of the byte with zeros.
TEST(StoredStream, EmptyStreamIsOneByte) { EXPECT_EQ(stored_stream(""), std::string("\x06", 1)); }

TEST(AssetTable, FindsOnlyExactKeys) {
  const auto table = table_of(
      {{"/index.html", "<p>page</p>"}, {"/main.js", "let a;"}, {"/assets/x.svg", "<svg/>"}});
  EXPECT_EQ(table.get("/index.html"), "<p>page</p>");
  EXPECT_EQ(table.get("/main.js"), "let a;");
  EXPECT_EQ(table.get("/assets/x.svg"), "<svg/>");
  // Near misses: other case, a trailing space, no leading slash, one character short or long, and
  // a bare folder.
  for (const char* missing : {"/Main.js", "/main.js ", "main.js", "/main.j", "/main.jss", "/", "",
                              "/assets", "/assets/X.svg"}) {
    EXPECT_EQ(table.stream(missing), nullptr) << missing;
    EXPECT_FALSE(table.get(missing).has_value()) << missing;
  }
  // The length 9 takes in the NUL after the eight characters of "/main.js", so a lookup that
  // stopped at the NUL would wrongly match.
  EXPECT_FALSE(table.get(std::string_view("/main.js\0", 9)).has_value());
}

TEST(AssetTable, LaysOutManyKeys) {
  // Enough keys for several buckets, with keys that differ in one byte only.
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 300; ++i)
    files.emplace_back("/f" + std::to_string(i), "content " + std::to_string(i));
  const auto table = table_of(files);
  for (const auto& [key, bytes] : files) EXPECT_EQ(table.get(key), bytes) << key;
  // Absent keys of the same shape as the stored ones: a perfect hash can send a foreign key to an
  // occupied slot, so only comparing the key itself rules it out.
  for (int i = 300; i < 600; ++i) EXPECT_EQ(table.stream("/f" + std::to_string(i)), nullptr);
}

// Building twice from the same keys must agree on both the hash key and the slot order, which a
// fresh random choice per build would break.
TEST(AssetTable, SameKeysGiveTheSameLayout) {
  const std::vector<std::string_view> keys = {"/b", "/a", "/c", "/d", "/e", "/f", "/g"};
  const auto first = oriel::site::build_perfect_hash(keys);
  const auto second = oriel::site::build_perfect_hash(keys);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->hash_key, second->hash_key);
  EXPECT_EQ(first->slot_keys, second->slot_keys);
}

TEST(AssetTable, RefusesRepeatedKeys) {
  // The contents differ, so the refusal rests on the key alone.
  EXPECT_FALSE(
      AssetTable::build({{"/a", stored_stream("1")}, {"/a", stored_stream("2")}}).has_value());
}

TEST(AssetTable, EmptyTableFindsNothing) {
  const auto table = AssetTable::build({});
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->stream("/index.html"), nullptr);
  EXPECT_FALSE(table->get("").has_value());
}

TEST(AssetTable, StreamThatDoesNotDecompressIsAbsent) {
  auto truncated = stored_stream("some bytes");
  // Removes the byte holding the final empty meta-block: all ten data bytes are still there, but
  // the stream never ends.
  truncated.pop_back();
  auto trailing = stored_stream("some bytes") + "x";
  const auto table = AssetTable::build({{"/truncated", truncated},
                                        {"/trailing", trailing},
                                        {"/garbage", "\xFF\xFF"},
                                        {"/empty-file", stored_stream("")}});
  ASSERT_TRUE(table);
  // Building accepts broken streams and stream() still returns them; the damage shows only when
  // get decompresses.
  EXPECT_NE(table->stream("/truncated"), nullptr);
  EXPECT_FALSE(table->get("/truncated").has_value());
  EXPECT_FALSE(table->get("/trailing").has_value());
  EXPECT_FALSE(table->get("/garbage").has_value());
  // An empty file is present with empty contents, which differs from being absent.
  EXPECT_EQ(table->get("/empty-file"), "");
}

TEST(AssetTable, DecompressesStreamsOfSeveralBlocks) {
  // 200000 bytes make three full meta-blocks of 65536 and a fourth of 3392.
  std::string big(200000, '\0');
  // i * 7 alone repeats every 256 bytes, which would make the full blocks identical and hide a
  // swapped one. Adding i / 251 shifts them: byte 0 is 0, byte 65536 is 5.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  const auto table = table_of({{"/big.bin", big}});
  // Compared inside EXPECT_TRUE so that a failure does not print both long strings.
  EXPECT_TRUE(table.get("/big.bin") == big);
}

TEST(AssetTable, PolicyHashesOfAPageListTheGlobalOnesFirst) {
  const PolicyHash global{PolicyHash::Kind::Script, "'sha256-global'"};
  const PolicyHash inline_script{PolicyHash::Kind::Script, "'sha256-inline'"};
  const PolicyHash inline_style{PolicyHash::Kind::Style, "'sha256-style'"};
  const auto table =
      AssetTable::build({{"/a.html", stored_stream("")}, {"/b.html", stored_stream("")}}, {global},
                        {{"/a.html", {inline_script, inline_style}}});
  ASSERT_TRUE(table);
  EXPECT_EQ(table->policy_hashes("/a.html"),
            (std::vector<PolicyHash>{global, inline_script, inline_style}));
  // A page without hashes of its own still gets the global one.
  EXPECT_EQ(table->policy_hashes("/b.html"), std::vector<PolicyHash>{global});
}

}  // namespace
