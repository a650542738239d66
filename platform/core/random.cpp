// Placeholder.
#include "platform/core/random.h"
namespace warptrail {
// Every call returns 0.0f, and seed() ignores its argument.
float Random::next_unit() { return 0.0f; }
void Random::seed(int) {}
std::string time_of_day_text(const WallClock&) { return "00:00:00"; }
}  // namespace warptrail
