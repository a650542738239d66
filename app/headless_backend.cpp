// Placeholder.
#include "app/backends.h"
namespace warptrail {
std::unique_ptr<Host> make_headless_backend(const Options&, std::string& error) { error = "not yet"; return nullptr; }
}  // namespace warptrail
