// Placeholder.
#include "app/options.h"
namespace warptrail {
ParseResult parse_options(const std::vector<std::string>&) { return {}; }
std::string usage_text() { return "usage: warptrail [options]\n"; }
}  // namespace warptrail
