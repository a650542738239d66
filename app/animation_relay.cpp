// SPDX-License-Identifier: MIT
#include "app/animation_relay.h"

#include <algorithm>
#include <utility>

#include "pc/output_file.h"

namespace warptrail {

// Puts the current screen into the animation just before either wait, then passes the call to the
// wrapped host. The constructor opens the file, connect() supplies the screen that show() needs,
// and finish() closes the animation before the inner host ends. The base binds to `*inner` before
// the pointer moves into `inner_`, which keeps that host alive.
AnimationRelay::AnimationRelay(std::unique_ptr<Host> inner, std::string path, OutputReport report,
                               AnimationPart part)
    : HostRelay(*inner),
      inner_(std::move(inner)),
      path_(std::move(path)),
      report_(std::move(report)),
      part_(part) {
    if (!animation_.open(path_)) report_failure(animation_.reason());
}

void AnimationRelay::report_failure(const std::string& reason) {
    tell(report_, output_failure("animation", path_, reason));
    outputs_ok_ = false;
    told_ = true;
}

void AnimationRelay::show() {
    if (screen_ == nullptr || !animation_.is_open()) return;
    const std::int64_t now = now_ns();
    // Both ends count as inside: for a part from 1000 to 2000, a picture at 2000 is drawn and one
    // at 2001 is not. Without `until_ns` there is no upper end.
    if (now < part_.from_ns || (part_.until_ns && now > *part_.until_ns)) return;
    shown_ = true;
    animation_.show(*screen_, now);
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
        // A part that no picture fell in (a wait spanned it) shows the screen as the run ends.
        const std::int64_t now = now_ns();
        if (!shown_ && screen_ != nullptr) animation_.show(*screen_, now);
        // With a part ending at 2000 and the run at 5000, the animation ends at 2000. If no
        // picture fell inside, the one just drawn is stamped `now`, so the end must be `now` too.
        const std::int64_t end_ns = shown_ && part_.until_ns ? std::min(now, *part_.until_ns) : now;
        if (!told_ && !animation_.finish(end_ns)) report_failure(animation_.reason());
    }
    HostRelay::finish(end);
}

}  // namespace warptrail
