#pragma once

#include <chrono>
#include <string>

// Identifiers drawn from the system's random source (getrandom(2)), in the 36-character
// lower-case form 8-4-4-4-12 with the RFC 9562 variant bits.
namespace brevo::id {

// A time-ordered (version 7) UUID: Unix milliseconds first, then random bits.
std::string uuid_v7();
std::string uuid_v7_at(std::chrono::system_clock::time_point when);

// A random (version 4) UUID.
std::string uuid_v4();

}  // namespace brevo::id
