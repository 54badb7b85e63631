// Stand-in until the pixel copy is generated from host/icons/icon.ico at build time.
#include "window_icon.hpp"

#include <array>

namespace lumivar {

oriel::Image default_window_icon() {
  static const std::array<std::uint8_t, 32 * 32 * 4> pixels{};
  return oriel::Image{32, 32, pixels};
}

}  // namespace lumivar
