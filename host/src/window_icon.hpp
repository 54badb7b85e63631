#pragma once
#include "oriel/settings.hpp"

namespace lumivar {

// The 32 by 32 RGBA picture given to windows that name no icon of their own.
oriel::Image default_window_icon();

}  // namespace lumivar
