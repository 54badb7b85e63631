// An Objective-C++ source is read like any other.
#include "inner.hpp"
