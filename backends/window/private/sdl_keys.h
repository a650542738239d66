// SPDX-License-Identifier: MIT
// SDL's key events in the terms of the shared PC key table (backends/realtime/pc_key_table.h): which physical
// key, which character the layout puts on it, which modifiers are held. The table itself is not here.
#pragma once

#include <SDL_keyboard.h>

#include <cstdint>

#include "backends/realtime/pc_key_table.h"

namespace warptrail {

// The physical key of an SDL scan code; Unidentified for keys the PC keyboard table does not know.
PhysicalKey physical_key_from_sdl(SDL_Scancode scancode);

// The modifiers that matter to the PC from SDL's modifier state (Alt: the left one only).
PcModifiers pc_modifiers_from_sdl(std::uint16_t sdl_mod);

// The character the layout puts on the key (SDL's key code for character keys, lowercase); 0 for keys that
// type no character (cursor keys, function keys, the keypad) and for control characters.
char32_t layout_char_from_sdl(SDL_Keycode keycode);

// A key press as SDL reports it, through the shared table.
KeyOutcome translate_sdl_key(const SDL_Keysym& keysym);

}  // namespace warptrail
