#pragma once

#include <string>

namespace brevo::settings {

// A random (version 4) UUID from the system's cryptographically strong source, as 36
// lower-case hexadecimal characters in the groups 8-4-4-4-12.
std::string new_uuid_v4();
// A time-ordered (version 7) UUID: Unix milliseconds first, then random bits; same text form.
std::string new_uuid_v7();

}  // namespace brevo::settings
