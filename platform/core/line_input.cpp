// Placeholder.
#include "platform/core/line_input.h"
namespace warptrail {
// Returns at once without taking a key or drawing: text comes back empty, a number as zero.
std::string read_line(Screen&, KeySource&) { return {}; }
float input_number(Screen&, KeySource&, std::string_view) { return 0.0f; }
std::string input_text(Screen&, KeySource&, std::string_view) { return {}; }
}  // namespace warptrail
