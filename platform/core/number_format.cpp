// Placeholder.
#include "platform/core/number_format.h"
namespace warptrail {
// No argument is looked at: formatting gives a space and a zero, parsing a value-initialised
// result.
std::string format_number(float) { return " 0"; }
ParsedNumber parse_number(std::string_view) { return {}; }
ParsedText parse_text(std::string_view) { return {}; }
}  // namespace warptrail
