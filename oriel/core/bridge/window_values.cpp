/*
 * Converts each alternative of the two window variants to JSON: std::visit picks a value()
 * overload by type, and compound values call the overloads of their parts.
 */
#include "bridge/window_values.hpp"

#include <type_traits>

#include "bridge/page_names.hpp"

namespace oriel {
namespace {

using nlohmann::json;

json value(std::monostate) { return json(nullptr); }
// Parentheses matter in these overloads: json{flag} with braces can produce a one-element array.
json value(bool flag) { return json(flag); }
json value(double number) { return json(number); }
json value(const std::string& text) { return json(text); }
json value(const PhysicalSize& size) {
  return json{{"width", size.width}, {"height", size.height}};
}
json value(const PhysicalPosition& position) { return json{{"x", position.x}, {"y", position.y}}; }
json value(const ScaleChange& change) {
  return json{{"scaleFactor", change.scale_factor}, {"size", value(change.size)}};
}
json value(Theme theme) { return json(std::string(page_names::theme_name(theme))); }
json value(const Monitor& monitor) {
  // A monitor without a name still has the member, as null.
  return json{{"name", monitor.name ? json(*monitor.name) : json(nullptr)},
              {"size", value(monitor.size)},
              {"position", value(monitor.position)},
              {"scaleFactor", monitor.scale_factor}};
}
json value(const std::optional<Monitor>& monitor) {
  return monitor ? value(*monitor) : json(nullptr);
}
template <class Item>
json value(const std::vector<Item>& items) {
  // Starts as an array so that an empty vector gives [] rather than null.
  json list = json::array();
  for (const auto& item : items) list.push_back(value(item));
  return list;
}

}  // namespace

// A new alternative needs its own overload, since an implicit conversion, such as pointer to bool,
// could silently choose a wrong one.
json page_value(const WindowEventPayload& payload) {
  return std::visit([](const auto& v) { return value(v); }, payload);
}

json page_value(const WindowAnswer& answer) {
  return std::visit([](const auto& v) { return value(v); }, answer);
}

}  // namespace oriel
