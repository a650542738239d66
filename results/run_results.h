// SPDX-License-Identifier: MIT
// The results of a run: what happened to each round, as the game told it (game/round_watcher.h), and how the
// run ended; written as the JSON document of docs/results.md (version 1) by --results and by the verifier.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/round_watcher.h"
#include "pc/errors.h"
#include "pc/host.h"
#include "results/round_fields.h"

namespace warptrail {

// The version of the results document; a reader refuses a version it does not know.
inline constexpr int kResultsVersion = 1;

struct RunResults final {
    std::vector<RoundResult> rounds;
    EndReason end = EndReason::Normal;
    std::string message;  // the fatal error's or Break's message, else empty
};

// The rounds, built from the game's calls; the moments are read from `now_ns` (the host's clock: virtual
// time, or the ideal schedule of a real-time host).
class RoundLog final : public RoundWatcher {
  public:
    explicit RoundLog(std::function<std::int64_t()> now_ns) : now_ns_(std::move(now_ns)) {}

    void skill_chosen(float skill) override { skill_ = skill; }
    void round_started(float background, float palette) override;
    void stepped(float score) override;
    void target_collected() override;
    void crashed(float score) override;
    void new_best() override;
    void initials_typed(std::string_view pc_chars) override;

    const std::vector<RoundResult>& rounds() const { return rounds_; }
    // The rounds so far and the end.
    RunResults results(const ProgramEnd& end) const;

  private:
    // The round the game is in or last played; a call before any round start is ignored.
    RoundResult* current();
    std::int64_t now_ms() const;

    std::function<std::int64_t()> now_ns_;
    std::vector<RoundResult> rounds_;
    float skill_ = 0.0f;
};

// What the verifier adds about the recording it replayed.
struct RecordingSummary final {
    int format = 0;
    WallClock clock;
    std::int64_t count_ns = 0;
    std::int64_t end_ns = 0;  // its end line's moment, else its last key's
    std::string canonical;    // the recording written anew in its canonical form
};

// The results document as one line of JSON (docs/results.md), with a "recording" member when one is given,
// ending in a line feed.
std::string results_json(const RunResults& results, const RecordingSummary* recording = nullptr);

}  // namespace warptrail
