// SPDX-License-Identifier: MIT
// --animation for any backend: the screen handed to a GifAnimation at the host's clock each time the clock is
// about to move on, and at the end. A real-time host's clock is its ideal
// schedule (the virtual moments a headless run of the same keys has), so a replay makes the animation a
// headless run of its recording makes, whatever the wall clock did.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/outputs.h"
#include "formats/animation/animation.h"
#include "pc/host_relay.h"

namespace warptrail {

class AnimationRelay final : public HostRelay {
  public:
    // Owns `inner` and passes every call on to it. A file that cannot be opened or written is told through
    // `report` as soon as it fails, and outputs_ok() is then false: at once, the run does not start. Only
    // `part` of the run is drawn; the run itself plays whole.
    AnimationRelay(std::unique_ptr<Host> inner, std::string path, OutputReport report = {},
                   AnimationPart part = {});

    // Only watches: the inner host's promise of a quiet clock holds through it (the screen does not change
    // while only the clock moves).
    std::int64_t quiet_until_ns() override { return inner_->quiet_until_ns(); }
    void connect(InputSink& input, const Screen& screen) override;
    void wait_until(std::int64_t deadline_ns) override;
    void wait_for_input() override;
    // The animation is finished first, then the backend's own end (which may wait for a key).
    void finish(const ProgramEnd& end) override;
    bool outputs_ok() const override { return outputs_ok_ && HostRelay::outputs_ok(); }

  private:
    void show();
    void report_failure(const std::string& reason);

    std::unique_ptr<Host> inner_;
    std::string path_;
    OutputReport report_;
    GifAnimation animation_;
    const Screen* screen_ = nullptr;
    AnimationPart part_;
    bool outputs_ok_ = true;
    bool told_ = false;   // the failure is told once, as it happens
    bool shown_ = false;  // a picture fell inside the part
};

}  // namespace warptrail
