// Placeholder.
#include "platform/core/speaker.h"
namespace warptrail {
void Speaker::play_tone(int, float) {}
void Speaker::play_melody(std::string_view) {}
void Speaker::silence() {}
// Returns 0 for every time passed in, because the calls above put no tone into the queue.
int Speaker::waiting(std::int64_t) const { return 0; }
std::int64_t Speaker::quiet_at_ns() const { return 0; }
void Speaker::forget_before(std::int64_t) {}
}  // namespace warptrail
