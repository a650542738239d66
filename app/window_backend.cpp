// Placeholder.
#include "app/backends.h"
namespace warptrail {
#ifdef WARPTRAIL_HAVE_SDL
std::unique_ptr<Host> make_window_backend(const Options&, std::string& error) { error = "not yet"; return nullptr; }
#endif
}  // namespace warptrail
