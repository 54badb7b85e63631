#pragma once
// What one posted text may cost the shell. Any page can post as many texts as it likes, so the
// cost of one must not grow with what the page chooses: neither with the size of the text nor with
// the length of the page's own address, which a page can make as long as it likes without leaving
// the document (a fragment, or an address of its own origin through the history).
//
// Part of the port, header-only and free of the core's types: the core applies these bounds, and
// the web-process side of a backend applies the same ones before a text even leaves that process.
#include <cstddef>
#include <string>
#include <string_view>

#include "oriel/port/shortened.hpp"
#include "oriel/port/texts.hpp"

namespace oriel::limits {

// The longest text that one message may be. A longer one is refused whole, unread.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{16} << 20;

// Why a text is refused for its size, in the two parts around the size in bytes. The page side
// writes the same text from these parts when it refuses a call before posting it.
struct OversizedMessageText {
  std::string before;
  std::string after;
};
inline OversizedMessageText oversized_message_text() {
  const auto& pieces = texts::kOversizedMessagePieces;
  return {std::string(pieces[0]),
          std::string(pieces[1]) + std::to_string(kMaxMessageBytes) + std::string(pieces[2])};
}

// Why a text of `size` bytes is refused; the page hears it from whichever side refused it first.
inline std::string oversized_message(std::size_t size) {
  return texts::oversized_message(size, kMaxMessageBytes);
}

// The longest address that travels with a message and decides the page's class. Every address
// that a page reaches by ordinary navigation fits; only a page that inflates its own address
// exceeds it.
inline constexpr std::size_t kMaxAddressBytes = std::size_t{8} << 10;

// An address bounded for a message: the address itself when it fits kMaxAddressBytes. A longer
// one is cut within its path, query or fragment, which decide nothing about the page's class;
// one whose scheme and authority alone do not fit becomes the empty text, which is no address
// and so names a page that the bridge refuses.
inline std::string bounded_address(std::string_view address) {
  if (address.size() <= kMaxAddressBytes) return std::string(address);
  std::size_t authority_end = 0;
  if (const auto scheme_end = address.find("://"); scheme_end != std::string_view::npos) {
    authority_end = address.find_first_of("/?#\\", scheme_end + 3);
    if (authority_end == std::string_view::npos) authority_end = address.size();
  } else if (const auto colon = address.find(':'); colon != std::string_view::npos) {
    authority_end = colon + 1;  // an address without authority: its scheme is all that decides
  } else {
    return std::string();
  }
  if (authority_end + kCutMark.size() > kMaxAddressBytes) return std::string();
  return shortened(address, kMaxAddressBytes);
}

}  // namespace oriel::limits
