#include "bridge/scripts.hpp"

#include <algorithm>

#include "oriel/invoke.hpp"
#include "oriel/port/protocol.hpp"
#include "oriel/port/texts.hpp"

namespace oriel {

namespace {

// Printable ASCII other than the quote and the backslash: the JSON writer copies it unchanged.
bool plain_text(const std::string& text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
  }
  return true;
}

}  // namespace

std::string script_literal(const nlohmann::json& value) {
  // Most answers are short texts such as a greeting: those need no escapes at all.
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (plain_text(text)) {
      std::string literal;
      literal.reserve(text.size() + 2);
      literal += '"';
      literal += text;
      literal += '"';
      return literal;
    }
  }
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // JSON allows U+2028 and U+2029 raw; older script engines end a line there.
  if (text.find('\xE2') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) == 0xE2 && i + 2 < text.size() &&
        static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
         static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

namespace {

constexpr std::string_view kProto = "\"__proto__\"";

bool names_proto(std::string_view literal) {
  return literal.find(kProto) != std::string_view::npos;
}

}  // namespace

std::string script_expression(std::string_view literal) {
  if (!names_proto(literal)) return std::string(literal);
  std::string out;
  out.reserve(literal.size() + 8);
  std::size_t i = 0;
  while (i < literal.size()) {
    if (literal[i] != '"') {
      out += literal[i++];
      continue;
    }
    // A string: find its end, past escaped characters.
    std::size_t end = i + 1;
    while (end < literal.size() && literal[end] != '"') end += literal[end] == '\\' ? 2 : 1;
    end = std::min(end + 1, literal.size());
    const std::string_view string = literal.substr(i, end - i);
    std::size_t next = end;
    while (next < literal.size() && (literal[next] == ' ' || literal[next] == '\n')) ++next;
    if (string == kProto && next < literal.size() && literal[next] == ':') {
      out += '[';
      out += string;
      out += ']';
    } else {
      out += string;
    }
    i = end;
  }
  return out;
}

std::string callback_script(std::uint32_t id, const nlohmann::json& value) {
  return callback_script(id, std::string_view(script_literal(value)));
}

namespace {

// The warning is written as a script literal piece by piece: its pieces need no escapes (the
// table's texts are printable ASCII; a quote or a backslash in them fails the assertion below).
constexpr std::string_view kWarn = "console.warn(\"";
constexpr std::string_view kWarnEnd = "\")";
constexpr auto& kMissing = texts::kMissingCallbackPieces;
static_assert(kMissing[0].find_first_of("\"\\") == std::string_view::npos &&
              kMissing[1].find_first_of("\"\\") == std::string_view::npos);

void append_missing(std::string& script, std::string_view number) {
  script += kWarn;
  script += kMissing[0];
  script += number;
  script += kMissing[1];
  script += kWarnEnd;
}

std::size_t missing_size(std::string_view number) {
  return kWarn.size() + kMissing[0].size() + number.size() + kMissing[1].size() + kWarnEnd.size();
}

}  // namespace

std::string callback_script(std::uint32_t id, std::string_view literal) {
  // One statement and no function of its own: every answer is a fresh script for the engine to
  // compile, and a wrapping function would be compiled a second time when it runs.
  const std::string number = std::to_string(id);
  constexpr std::string_view kHead = "if(typeof window[\"";
  constexpr std::string_view kTest = "\"]===\"function\")window[\"";
  constexpr std::string_view kCall = "\"](";
  constexpr std::string_view kElse = ");else ";
  constexpr std::string_view kPrefix = protocol::kCallbackPrefix;
  std::string script;
  script.reserve(kHead.size() + kTest.size() + kCall.size() + kElse.size() +
                 2 * (kPrefix.size() + number.size()) + literal.size() + missing_size(number));
  script += kHead;
  script += kPrefix;
  script += number;
  script += kTest;
  script += kPrefix;
  script += number;
  script += kCall;
  // Answers are hot: most hold no member that needs rewriting, and are not copied again.
  if (names_proto(literal)) {
    script += script_expression(literal);
  } else {
    script += literal;
  }
  script += kElse;
  append_missing(script, number);
  return script;
}

std::string missing_callback_script(std::uint32_t id) {
  const std::string number = std::to_string(id);
  std::string script;
  script.reserve(missing_size(number));
  append_missing(script, number);
  return script;
}

std::string console_script(std::string_view level, std::string_view text) {
  return "console." + std::string(level) + "(" + script_literal(nlohmann::json(std::string(text))) +
         ")";
}

}  // namespace oriel
