#pragma once
// The compiled-in local site: each file's content as a Brotli stream under its path key, with the
// content-security-policy hashes of the site's scripts. Built once, read-only afterwards.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oriel {

// A source expression for a content security policy: "'sha256-…'" for a script or a style.
struct PolicyHash {
  enum class Kind { Script, Style };
  Kind kind = Kind::Script;
  std::string source;

  friend bool operator==(const PolicyHash&, const PolicyHash&) = default;
};

// One file of the site: its key ("/index.html", "/assets/javascript.svg") and its content as one
// complete Brotli stream.
struct AssetEntry {
  std::string key;
  std::string stream;
};

// A bucket's displacement pair in the table's perfect-hash layout.
struct AssetSlotDisplacement {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

using PagePolicyHashes = std::map<std::string, std::vector<PolicyHash>, std::less<>>;

class AssetTable {
 public:
  // A table laid out when the program was built: the 64-bit hash key, one displacement pair per
  // bucket, and the entries in slot order.
  AssetTable(std::uint64_t hash_key, std::vector<AssetSlotDisplacement> displacements,
             std::vector<AssetEntry> slots, std::vector<PolicyHash> global_hashes,
             PagePolicyHashes page_hashes);

  // Lays the entries out at run time. No value when two entries share a key.
  static std::optional<AssetTable> build(std::vector<AssetEntry> entries,
                                         std::vector<PolicyHash> global_hashes = {},
                                         PagePolicyHashes page_hashes = {});

  // The stored stream of the entry whose key equals `key` byte for byte; null when there is none.
  [[nodiscard]] const std::string* stream(std::string_view key) const;

  // The entry's bytes, decompressed afresh on every call into a buffer first sized to the stored
  // stream. No value when the key is absent or its stream does not decompress.
  [[nodiscard]] std::optional<std::string> get(std::string_view key) const;

  // The hashes for one HTML page: the global ones first, then the page's own.
  [[nodiscard]] std::vector<PolicyHash> policy_hashes(std::string_view page_key) const;

  [[nodiscard]] const std::vector<AssetEntry>& entries() const { return slots_; }
  [[nodiscard]] const std::vector<PolicyHash>& global_hashes() const { return global_hashes_; }
  [[nodiscard]] const PagePolicyHashes& page_hashes() const { return page_hashes_; }

 private:
  std::uint64_t hash_key_;
  std::vector<AssetSlotDisplacement> displacements_;
  std::vector<AssetEntry> slots_;
  std::vector<PolicyHash> global_hashes_;
  PagePolicyHashes page_hashes_;
};

}  // namespace oriel
