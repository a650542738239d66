// SPDX-License-Identifier: MIT
#include "pc/errors.h"

namespace warptrail {

// The result points to a string literal, so it stays valid and is not freed.
const char* to_string(EndReason reason) {
    switch (reason) {
        case EndReason::Normal:
            return "normal";
        case EndReason::Script:
            return "script";
        case EndReason::Stop:
            return "stop";
        case EndReason::Fatal:
            return "fatal";
        case EndReason::Break:
            return "break";
        case EndReason::Signal:
            return "signal";
        case EndReason::Quit:
            return "quit";
    }
    // Reached only by a value that matches no case above.
    return "normal";
}

const char* message_of(FatalKind kind) {
    // Every kind but Overflow gets the second text, including any kind added later.
    return kind == FatalKind::Overflow ? "Overflow" : "Illegal function call";
}

}  // namespace warptrail
