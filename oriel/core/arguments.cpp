/*
 * Puts JSON values into words for error messages and reads text arguments of commands.
 * text_argument() reports a wrong type through describe_value(), which hands floating-point
 * numbers to float_text(). That one takes the shortest digits that read back as the same double
 * and places the decimal point itself.
 */
#include "oriel/arguments.hpp"

#include <charconv>
#include <cmath>

#include "oriel/port/texts.hpp"

namespace oriel {

std::string float_text(double v) {
  // -0.0 equals 0.0, so only the sign bit tells them apart.
  if (v == 0.0) return std::signbit(v) ? "-0.0" : "0.0";
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  const bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  const auto e_pos = sci.find('e');
  // 1234.5 arrives as "1.2345e+03" and leaves digits "12345" and exponent 3.
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  // from_chars accepts no leading plus.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  std::string out = negative ? "-" : "";
  // 1e16 gives "1e16" and 0.00001 gives "1e-5", while 0.0001 is still written out.
  if (exponent < -4 || exponent >= 16) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(exponent);
  } else if (exponent < 0) {
    out += "0.";
    // 0.0015 has exponent -3, so two zeros go before "15".
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else {
    const auto int_len = static_cast<std::size_t>(exponent) + 1;
    // 1500 has digits "15" and int_len 4, so two zeros and ".0" give "1500.0"; 1234.5 splits after
    // four digits.
    if (digits.size() <= int_len) {
      out += digits;
      out.append(int_len - digits.size(), '0');
      out += ".0";
    } else {
      out.append(digits, 0, int_len);
      out += '.';
      out.append(digits, int_len);
    }
  }
  return out;
}

std::string describe_value(const Json& value) {
  using T = Json::value_t;
  switch (value.type()) {
    case T::null:
      return "null";
    case T::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case T::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case T::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case T::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case T::array:
      return "sequence";
    case T::object:
      return "map";
    case T::string:
      // Invalid UTF-8 is replaced here; the default handler would throw.
      return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    default:
      return "unit value";
  }
}

Result<std::string_view> text_argument(const Json& arguments, std::string_view command,
                                       std::string_view key) {
  auto failure = [&](const std::string& reason) {
    return Error{ErrorKind::InvalidArgs, texts::invalid_args(key, command, reason)};
  };
  // Arguments that are no object end in the same error as a missing key.
  const auto it = arguments.is_object() ? arguments.find(key) : arguments.end();
  if (!arguments.is_object() || it == arguments.end()) {
    return failure(texts::missing_required_key(command, key));
  }
  if (!it->is_string())
    return failure(texts::invalid_type(describe_value(*it), "a borrowed string"));
  // The view points into arguments, which must outlive it.
  return std::string_view(it->get_ref<const std::string&>());
}

}  // namespace oriel
