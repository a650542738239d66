// Placeholder.
#include "game/game.h"
namespace warptrail {
void Game::run() { pc_.end_program(); }
}  // namespace warptrail
