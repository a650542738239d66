// SPDX-License-Identifier: MIT
// The key policy's table in the player's words, run against every backend's adapter (the window's, the
// terminal's and the page's tests): each turns a key the player presses into its own events, and the one
// KeyPolicy must give the same effect in every situation.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "backends/realtime/key_policy.h"

namespace warptrail::testing_policy {

enum class PlayerKey { Letter, Esc, Break, Pause, Shift };

inline const char* name_of(PlayerKey key) {
    switch (key) {
        case PlayerKey::Letter:
            return "q";
        case PlayerKey::Esc:
            return "Esc";
        case PlayerKey::Break:
            return "Break";
        case PlayerKey::Pause:
            return "Pause";
        case PlayerKey::Shift:
            return "Shift";
    }
    return "?";
}

struct PolicyRow {
    Situation situation;
    PlayerKey key;
    KeyEffect::Kind effect;
    std::vector<Key> keys;  // for Press
};

inline std::vector<PolicyRow> policy_rows() {
    using E = KeyEffect::Kind;
    using P = PlayerKey;
    using S = Situation;
    const Key q{'q', 16}, esc{27, 1};
    return {
        {S::Play, P::Letter, E::Press, {q}},    {S::Play, P::Esc, E::Press, {esc}},
        {S::Play, P::Break, E::Break, {}},      {S::Play, P::Pause, E::Pause, {}},
        {S::Play, P::Shift, E::None, {}},       {S::Paused, P::Letter, E::Resume, {}},
        {S::Paused, P::Esc, E::Resume, {}},     {S::Paused, P::Break, E::Resume, {}},
        {S::Paused, P::Pause, E::Resume, {}},   {S::Paused, P::Shift, E::None, {}},
        {S::Film, P::Letter, E::None, {}},      {S::Film, P::Esc, E::EndFilm, {}},
        {S::Film, P::Break, E::None, {}},       {S::Film, P::Pause, E::Pause, {}},
        {S::Film, P::Shift, E::None, {}},       {S::Hidden, P::Letter, E::None, {}},
        {S::Hidden, P::Break, E::Break, {}},    {S::Hidden, P::Pause, E::None, {}},
        {S::Prompt, P::Letter, E::Dismiss, {}}, {S::Prompt, P::Esc, E::Dismiss, {}},
        {S::Prompt, P::Break, E::Dismiss, {}},  {S::Prompt, P::Shift, E::None, {}},
    };
}

// A backend's events for one press of `key` (in `situation`: the page answers the browser by it).
using Adapter = std::function<std::vector<InputEvent>(PlayerKey key, Situation situation)>;

// Every row through `adapter` and one policy: the keys pressed together, else the first effect.
inline void expect_policy_rows(const Adapter& adapter) {
    for (const PolicyRow& row : policy_rows()) {
        SCOPED_TRACE(std::to_string(static_cast<int>(row.situation)) + ": " + name_of(row.key));
        KeyPolicy policy;
        KeyEffect effect;
        for (const InputEvent& event : adapter(row.key, row.situation)) {
            const KeyEffect one = policy.effect_of(row.situation, event);
            if (one.kind == KeyEffect::Kind::Press && effect.kind == KeyEffect::Kind::Press) {
                effect.keys.insert(effect.keys.end(), one.keys.begin(), one.keys.end());
            } else if (effect.kind == KeyEffect::Kind::None) {
                effect = one;
            }
        }
        EXPECT_EQ(effect.kind, row.effect);
        if (row.effect == KeyEffect::Kind::Press) {
            EXPECT_EQ(effect.keys, row.keys);
        }
    }
}

}  // namespace warptrail::testing_policy
