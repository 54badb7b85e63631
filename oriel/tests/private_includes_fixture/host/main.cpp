// Reaches into the core by the core's include path.
#include "app/application.hpp"
