#pragma once
// The names that the pages of a platform see: the internal origin's parts and the operating
// system's name from the protocol's table, the rest from page_names.hpp.
#include <string_view>

#include "oriel/port/platform.hpp"

namespace oriel {

// The origin of the internal site on a platform that reaches it that way.
std::string_view internal_origin(InternalSiteAddress site);

// The operating system's name as pages see it.
std::string_view platform_name(OperatingSystem system);

// Everything that the backend of the platform and its pages must agree on.
ShellNames shell_names(const Platform& platform);

}  // namespace oriel
