/*
 * Finds a collision-free placement of n distinct keys in n slots, and supplies the hash that
 * lookups repeat. Each candidate hash key divides the keys into buckets, and every bucket then
 * searches for a displacement pair that sends its members to free slots. If one bucket finds none,
 * the whole layout is dropped and the next hash key is tried.
 */
#include "site/perfect_hash.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <set>

namespace oriel::site {
namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};

std::uint64_t sip13(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t n = data.size();
  auto load = [&](std::size_t at, std::size_t count) {
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < count; ++i)
      m |= std::uint64_t{p[at + i]} << (8 * i);  // little-endian
    return m;
  };
  std::size_t at = 0;
  for (; at + 8 <= n; at += 8) {
    const std::uint64_t m = load(at, 8);
    s.v3 ^= m;
    s.round();
    s.v0 ^= m;
  }
  // The final word holds the 0 to 7 bytes left over, with the length's low byte on top. For 11
  // bytes, one full block is mixed first, then bytes 8 to 10 with 11 in the top byte.
  const std::uint64_t last = load(at, n - at) | (std::uint64_t{n & 0xFF} << 56);
  s.v3 ^= last;
  s.round();
  s.v0 ^= last;
  s.v2 ^= 0xFF;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// An average, not a limit: 11 keys give (11 + 4) / 5 = 3 buckets. Lookups take the bucket count
// from the number of displacements, so they don't depend on this value.
constexpr std::size_t kKeysPerBucket = 5;

std::optional<PerfectHashLayout> try_layout(std::span<const std::string_view> keys,
                                            std::uint64_t key) {
  const auto n = static_cast<std::uint32_t>(keys.size());
  const auto buckets =
      static_cast<std::uint32_t>((keys.size() + kKeysPerBucket - 1) / kKeysPerBucket);
  std::vector<KeyHashes> hashes;
  hashes.reserve(n);
  for (auto k : keys) hashes.push_back(hash_key(k, key));

  std::vector<std::vector<std::size_t>> members(buckets);
  for (std::size_t i = 0; i < n; ++i) members[hashes[i].bucket % buckets].push_back(i);
  std::vector<std::uint32_t> order(buckets);
  std::iota(order.begin(), order.end(), 0U);
  // Large buckets go first, while many slots are free, because all their keys must fit under one
  // pair. The stable sort keeps ties in index order, so the layout is repeatable.
  std::stable_sort(order.begin(), order.end(),
                   [&](auto a, auto b) { return members[a].size() > members[b].size(); });

  PerfectHashLayout layout;
  layout.hash_key = key;
  layout.displacements.assign(buckets, {});
  constexpr std::size_t kFree = static_cast<std::size_t>(-1);
  layout.slot_keys.assign(n, kFree);
  std::vector<std::uint32_t> tried(n, 0);  // which attempt last claimed a slot
  std::uint32_t attempt = 0;
  for (auto bucket : order) {
    const auto& keys_here = members[bucket];
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      // d2 adds the same amount for each key, while d1 is multiplied by the key's f1 and so can
      // part keys that collide. With n = 10, f1 = 3, f2 = 4 and the pair {2, 5}, the slot is (5 +
      // 6 + 4) % 10 = 5.
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        ++attempt;
        const Displacement d{d1, d2};
        bool fits = true;
        for (auto i : keys_here) {
          const auto slot = slot_of(hashes[i], d, n);
          // The attempt number marks slots taken by this bucket's earlier keys under the current
          // pair, so tried needs no clearing between pairs.
          if (layout.slot_keys[slot] != kFree || tried[slot] == attempt) {
            fits = false;
            break;
          }
          tried[slot] = attempt;
        }
        if (!fits) continue;
        // Slots are filled only once the whole bucket fits, so a failed pair leaves nothing to
        // undo.
        for (auto i : keys_here) layout.slot_keys[slot_of(hashes[i], d, n)] = i;
        layout.displacements[bucket] = d;
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return layout;
}

}  // namespace

KeyHashes hash_key(std::string_view key, std::uint64_t hash_key) {
  const std::uint64_t h = sip13(hash_key, 0x4F7269656C2E7068ULL, key);
  // splitmix advances its argument, so it works on a copy and h keeps the value that bucket and f1
  // are cut from.
  std::uint64_t mixed = h;
  const std::uint64_t second = splitmix(mixed);
  return KeyHashes{static_cast<std::uint32_t>(h >> 32), static_cast<std::uint32_t>(h),
                   static_cast<std::uint32_t>(second >> 32)};
}

std::optional<PerfectHashLayout> build_perfect_hash(std::span<const std::string_view> keys) {
  // Equal keys share a slot under every hash key, so without this check they would use up all the
  // tries below before failing.
  if (std::set<std::string_view>(keys.begin(), keys.end()).size() != keys.size())
    return std::nullopt;
  if (keys.empty()) return PerfectHashLayout{};
  std::uint64_t seeds = 0x5EED0F0121E1ULL;
  // Each try fails with small probability for any sensible key set; the limit only guards against
  // a hash that cannot separate the keys (equal 64-bit hashes).
  for (int i = 0; i < 1000; ++i) {
    if (auto layout = try_layout(keys, splitmix(seeds))) return layout;
  }
  return std::nullopt;
}

}  // namespace oriel::site
