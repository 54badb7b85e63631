#include "thing.hpp"
