#pragma once

#include <string_view>

namespace brevo::shell {

// The content type of a file by its extension (case-insensitive); application/octet-stream
// when unknown. Text types carry "; charset=utf-8".
std::string_view content_type_for(std::string_view path);

}  // namespace brevo::shell
