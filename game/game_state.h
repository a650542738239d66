// Everything the game knows, in one record.
#pragma once

namespace warptrail {

struct GameState {};

}  // namespace warptrail
