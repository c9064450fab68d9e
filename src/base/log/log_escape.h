#pragma once

#include <string>
#include <string_view>

namespace brevo::log {

// Makes text safe to place in one log line: line feeds, carriage returns and tabs become \n, \r
// and \t, every other control character (C0, DEL and the UTF-8 encoded C1 range) becomes \xNN or
// \u00NN. A value can then neither start a line of its own nor steer a terminal that shows the log.
std::string escape_control_characters(std::string_view text);

}  // namespace brevo::log
