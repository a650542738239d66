// Placeholder.
#include "platform/headless/headless_host.h"
