#include "inner.hpp"
