// Reaches into the core by a relative path.
#include "../../core/app/application.hpp"
