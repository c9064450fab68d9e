#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace brevo::auth {

// The token file's protection at rest: the text is sealed (libsodium secretbox) with a random
// 32-byte key that lives in the desktop's Secret Service, created on the first seal. The sealed
// form is a short magic prefix, a random nonce and the authenticated ciphertext. Errors are
// texts that never carry the key or the text.

// The Secret Service item of the key.
inline constexpr std::string_view kTokenKeyService = "cn.velmorante.auth";
inline constexpr std::string_view kTokenKeyAccount = "access_token_key";

// Whether `content` starts like a sealed text (says nothing about whether it opens).
bool looks_sealed(std::string_view content);

// Fails when no Secret Service answers or the key cannot be stored: there is no fallback.
std::expected<std::string, std::string> seal_token_text(std::string_view text);

// Fails when the key is missing or unreadable, or the content is damaged or sealed with
// another key.
std::expected<std::string, std::string> open_token_text(std::string_view content);

}  // namespace brevo::auth
