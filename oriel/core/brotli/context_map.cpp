#include "brotli/context_map.hpp"

#include <algorithm>
#include <array>
#include <numeric>

#include "brotli/error.hpp"

namespace oriel::brotli {
namespace {

// Undoes the move-to-front coding that an encoder may apply to a context map.
void inverse_move_to_front(std::vector<std::uint8_t>& values) {
  std::array<std::uint8_t, 256> order;
  std::iota(order.begin(), order.end(), 0);
  for (std::uint8_t& v : values) {
    const std::uint8_t index = v;
    const std::uint8_t value = order[index];
    std::copy_backward(order.begin(), order.begin() + index, order.begin() + index + 1);
    order[0] = value;
    v = value;
  }
}

}  // namespace

unsigned read_context_map(BitReader& br, std::size_t size, std::vector<std::uint8_t>& map,
                          CodeStorage& scratch) {
  const unsigned trees = read_count(br);
  map.assign(size, 0);
  if (trees < 2) return trees;

  // Symbols 1..max_run stand for runs of zeros; larger symbols for the entry value plus max_run.
  const unsigned max_run = br.read(1) != 0 ? br.read(4) + 1 : 0;
  scratch.clear();
  read_prefix_code(br, trees + max_run, scratch);
  const CodeEntry* table = scratch.data();
  std::size_t i = 0;
  while (i < size) {
    const unsigned symbol = read_symbol(table, br);
    if (symbol == 0) {
      map[i++] = 0;
    } else if (symbol <= max_run) {
      const std::size_t run = (std::size_t{1} << symbol) + br.read(symbol);
      if (run > size - i) fail();
      i += run;  // already zero
    } else {
      map[i++] = static_cast<std::uint8_t>(symbol - max_run);
    }
    if (br.overran()) fail();
  }
  if (br.read(1) != 0) inverse_move_to_front(map);
  return trees;
}

}  // namespace oriel::brotli
