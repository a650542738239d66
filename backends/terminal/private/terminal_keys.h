// SPDX-License-Identifier: MIT
// What a key decoded from the terminal is to the PC: a key for its keyboard buffer, or Break or Pause. The
// PC's own rules (Shift, Ctrl and Alt with each key, the keypad) are the shared key table's.
#pragma once

#include "backends/realtime/pc_key_table.h"
#include "backends/realtime/realtime_backend.h"
#include "backends/terminal/private/key_decoder.h"

namespace warptrail {

// Deliver with the PC's (character, scan code); Break or Pause; Ignore for what the PC keyboard could not
// type (a character outside its character set, Alt with a key it has no code for) and for the quit key,
// which is not the PC's.
KeyOutcome pc_key_for(const TerminalKey& key);

// A decoded key as the real-time host's event: the quit key is the close, any other a key press (a
// terminal sends a held key's repeats as presses, so each is a first press).
InputEvent input_event_of(const TerminalKey& key);

}  // namespace warptrail
