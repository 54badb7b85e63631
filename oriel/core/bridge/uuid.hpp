#pragma once
// Random version-4 UUIDs, written as 36 lower-case characters (8-4-4-4-12 hexadecimal digits).
#include <string>
#include <string_view>

namespace oriel {

// Draws 122 random bits from the system's random source.
std::string random_uuid_v4();

// True for the 36-character lower-case form with version 4 and the RFC 4122 variant.
bool is_uuid_v4(std::string_view text);

}  // namespace oriel
