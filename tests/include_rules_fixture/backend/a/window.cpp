#include "thing.hpp"
#include "../b/window.hpp"
