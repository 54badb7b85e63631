#pragma once
// The exact-match table behind the AssetTable: hash, displace and compress. Keys hash with a
// 64-bit key into a bucket and two displacement terms; each bucket has one displacement pair
// that sends its keys to distinct slots. The build-time generator and the run-time lookup share
// this file, so both sides always agree on where a key lives.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace oriel::site {

struct Displacement {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

struct KeyHashes {
  std::uint32_t bucket;
  std::uint32_t f1;
  std::uint32_t f2;
};

// SipHash-1-3 of the key under the 64-bit hash key, split into a bucket and two terms.
KeyHashes hash_key(std::string_view key, std::uint64_t hash_key);

// The slot of a key, given its bucket's displacement pair, in a table of `size` slots.
inline std::uint32_t slot_of(const KeyHashes& h, const Displacement& d, std::uint32_t size) {
  return (d.d2 + h.f1 * d.d1 + h.f2) % size;  // unsigned arithmetic wraps, on both sides alike
}

// A finished layout: the hash key, one displacement pair per bucket, and for each slot the index
// of the key that lives there.
struct PerfectHashLayout {
  std::uint64_t hash_key = 0;
  std::vector<Displacement> displacements;
  std::vector<std::size_t> slot_keys;
};

// Lays out distinct keys. Tries hash keys from a fixed sequence, so the same keys always give
// the same layout. No value when two keys are equal.
std::optional<PerfectHashLayout> build_perfect_hash(std::span<const std::string_view> keys);

}  // namespace oriel::site
