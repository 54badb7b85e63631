#include "thing.hpp"
#include "inner.hpp"
#include "generated_by_the_build.hpp"
