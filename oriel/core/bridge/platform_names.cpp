#include "bridge/platform_names.hpp"

#include "bridge/page_names.hpp"
#include "oriel/internal_origin.hpp"

namespace oriel {

std::string_view internal_origin(InternalSiteAddress site) {
  return site == InternalSiteAddress::CustomScheme ? kLinuxInternalOrigin : kWindowsInternalOrigin;
}

std::string_view platform_name(OperatingSystem system) {
  return system == OperatingSystem::Windows ? page_names::kPlatformWindows
                                            : page_names::kPlatformLinux;
}

ShellNames shell_names(const Platform& platform) {
  ShellNames names;
  names.internal_origin = std::string(internal_origin(platform.site));
  names.internal_scheme = names.internal_origin.substr(0, names.internal_origin.find(':'));
  names.message_handler = std::string(page_names::kMessageHandler);
  names.left_mouse_down = std::string(page_names::kLeftMouseDown);
  names.mouse_move = std::string(page_names::kMouseMove);
  return names;
}

}  // namespace oriel
