/*
 * Stores compressed assets in a table with exactly one slot per key, and finds them without
 * probing. Building asks the perfect hash for a layout and moves the entries into its slot order;
 * a lookup repeats the same hash, bucket and slot steps with the stored hash key and
 * displacements. These members therefore belong together, and changing one without the others
 * would make keys unreachable.
 */
#include "oriel/asset_table.hpp"

#include "brotli/decoder.hpp"
#include "site/perfect_hash.hpp"

namespace oriel {

AssetTable::AssetTable(std::uint64_t hash_key, std::vector<AssetSlotDisplacement> displacements,
                       std::vector<AssetEntry> slots, std::vector<PolicyHash> global_hashes,
                       PagePolicyHashes page_hashes)
    : hash_key_(hash_key),
      displacements_(std::move(displacements)),
      slots_(std::move(slots)),
      global_hashes_(std::move(global_hashes)),
      page_hashes_(std::move(page_hashes)) {}

std::optional<AssetTable> AssetTable::build(std::vector<AssetEntry> entries,
                                            std::vector<PolicyHash> global_hashes,
                                            PagePolicyHashes page_hashes) {
  std::vector<std::string_view> keys;
  keys.reserve(entries.size());
  // The views point into entries, so the layout must be finished before any entry is moved. After
  // that only its indexes are used.
  for (const auto& entry : entries) keys.emplace_back(entry.key);
  auto layout = site::build_perfect_hash(keys);
  if (!layout) return std::nullopt;
  std::vector<AssetEntry> slots(entries.size());
  for (std::size_t slot = 0; slot < entries.size(); ++slot)
    slots[slot] = std::move(entries[layout->slot_keys[slot]]);
  std::vector<AssetSlotDisplacement> displacements;
  displacements.reserve(layout->displacements.size());
  for (const auto& d : layout->displacements) displacements.push_back({d.d1, d.d2});
  return AssetTable(layout->hash_key, std::move(displacements), std::move(slots),
                    std::move(global_hashes), std::move(page_hashes));
}

const std::string* AssetTable::stream(std::string_view key) const {
  // An empty table has no buckets or slots, and both remainders below would divide by zero.
  if (slots_.empty() || displacements_.empty()) return nullptr;
  const auto h = site::hash_key(key, hash_key_);
  const auto& d = displacements_[h.bucket % displacements_.size()];
  const auto slot = site::slot_of(h, {d.d1, d.d2}, static_cast<std::uint32_t>(slots_.size()));
  const auto& entry = slots_[slot];
  // An unknown key also lands on some slot, so only this comparison tells a hit from a miss. The
  // pointer refers into the table's own slots.
  return entry.key == key ? &entry.stream : nullptr;
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
  const std::string* stored = stream(key);
  if (!stored) return std::nullopt;
  return brotli::decompress(*stored, stored->size());
}

std::vector<PolicyHash> AssetTable::policy_hashes(std::string_view page_key) const {
  std::vector<PolicyHash> hashes = global_hashes_;
  if (auto it = page_hashes_.find(page_key); it != page_hashes_.end()) {
    hashes.insert(hashes.end(), it->second.begin(), it->second.end());
  }
  return hashes;
}

}  // namespace oriel
