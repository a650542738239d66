// SPDX-License-Identifier: MIT
#include "app/animation_relay.h"

#include <utility>

#include "platform/core/output_file.h"

namespace warptrail {

AnimationRelay::AnimationRelay(std::unique_ptr<Host> inner, std::string path, OutputReport report)
    : HostRelay(*inner), inner_(std::move(inner)), path_(std::move(path)), report_(std::move(report)) {
    if (!animation_.open(path_)) report_failure(animation_.reason());
}

void AnimationRelay::report_failure(const std::string& reason) {
    tell(report_, output_failure("animation", path_, reason));
    outputs_ok_ = false;
    told_ = true;
}

void AnimationRelay::show() {
    if (screen_ == nullptr || !animation_.is_open()) return;
    animation_.show(*screen_, now_ns());
    if (!animation_.is_open()) report_failure(animation_.reason());  // a write failed: told at once
}

void AnimationRelay::connect(InputSink& input, const Screen& screen) {
    HostRelay::connect(input, screen);
    screen_ = &screen;
    show();  // the animation starts with the run
}

void AnimationRelay::wait_until(std::int64_t deadline_ns) {
    show();
    HostRelay::wait_until(deadline_ns);
}

void AnimationRelay::wait_for_input() {
    show();
    HostRelay::wait_for_input();
}

void AnimationRelay::finish(const ProgramEnd& end) {
    if (animation_.is_open()) {
        show();
        if (!told_ && !animation_.finish(now_ns())) report_failure(animation_.reason());
    }
    HostRelay::finish(end);
}

}  // namespace warptrail
