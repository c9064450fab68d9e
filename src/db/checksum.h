/*
 * Offers a SHA-384 digest as a 48-byte value and its hexadecimal text.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brevo::db {

using Sha384 = std::array<std::uint8_t, 48>;

Sha384 sha384(std::string_view bytes);
std::string to_hex(const Sha384& digest);

}  // namespace brevo::db
