// The default window icon: the first (32 by 32) image of icons/icon.ico, decoded at build time.
#include "window_icon.hpp"

#include <cstdint>

namespace lumivar {
namespace {

constexpr std::uint8_t kPixels[] = {
#include "window_icon_pixels.inc"
};
static_assert(sizeof kPixels == 32 * 32 * 4, "the window icon is 32 by 32 RGBA");

}  // namespace

oriel::Image default_window_icon() { return oriel::Image{32, 32, kPixels}; }

}  // namespace lumivar
