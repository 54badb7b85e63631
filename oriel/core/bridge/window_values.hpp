#pragma once
// Window events' payloads and window queries' answers as pages receive them: every member name
// and text in them is written here, whichever backend reported the value.
#include <nlohmann/json.hpp>

#include "oriel/port/window_values.hpp"

namespace oriel {

nlohmann::json page_value(const WindowEventPayload& payload);
nlohmann::json page_value(const WindowAnswer& answer);

}  // namespace oriel
