// Text from outside the program (command lines, file names, script files) made safe for a terminal.
#pragma once

#include <string>
#include <string_view>

namespace warptrail {

// The text with every byte outside printable ASCII written as \xNN, so no control byte reaches a terminal.
std::string printable(std::string_view text);

}  // namespace warptrail
