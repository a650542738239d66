// SPDX-License-Identifier: MIT
#include "backends/realtime/realtime_host.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <thread>

#include "pc/screen.h"
#include "pc/stop_signal.h"

namespace warptrail {

using namespace std::chrono_literals;

namespace {

constexpr std::int64_t kNsPerHundredth = 10'000'000;
constexpr std::int64_t kHundredthsPerDay = 24LL * 60 * 60 * 100;

// Local time of day now; a leap second shows as the last ordinary one.
WallClock system_wall_clock() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return WallClock{local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), static_cast<int>(ms / 10)};
}

}  // namespace

RealtimeHost::RealtimeHost(const RealtimeConfig& config)
    : start_clock_(config.clock ? *config.clock : system_wall_clock()),
      config_(config),
      schedule_(config.key_grain_ns) {
    pacer_.set_speed_permille(config.speed_permille);
}

RealtimeHost::~RealtimeHost() = default;

std::unique_ptr<RealtimeHost> RealtimeHost::open(const RealtimeConfig& config, const BackendMaker& make,
                                                 std::string& error) {
    std::unique_ptr<RealtimeHost> host(new RealtimeHost(config));
    host->backend_ = make(RealtimeParts{host->pacer_, host->synth_, host->config_}, error);
    if (host->backend_ == nullptr) return nullptr;
    return host;
}

void RealtimeHost::record_to(std::unique_ptr<Recorder> recorder) { recorder_ = std::move(recorder); }

void RealtimeHost::output_failed(const std::string& message) {
    outputs_ok_ = false;
    backend_->tell(message);
}

void RealtimeHost::show_best(std::string_view text) {
    backend_->show_best(text);
    if (screen_ != nullptr) backend_->present(*screen_);
}

void RealtimeHost::replay(std::vector<ScriptEvent> keys, std::optional<ScriptEnd> end) {
    schedule_.replay(std::move(keys), end);
    state_changed();
}

void RealtimeHost::connect(InputSink& input, const Screen& screen) {
    input_ = &input;
    screen_ = &screen;
    pacer_.force_present();
}

std::uint64_t RealtimeHost::screen_version() const { return screen_ != nullptr ? screen_->version() : 0; }

// ---- What a key means ----

Situation RealtimeHost::situation() const {
    // A film paused is paused first: the next key goes on with it.
    if (held(Hold::Hidden) || held(Hold::Suspended)) return Situation::Hidden;
    if (paused_by_key()) return Situation::Paused;
    if (replaying()) return Situation::Film;
    return Situation::Play;
}

void RealtimeHost::poll_events() { take_events(Clock::now()); }

void RealtimeHost::take_events(Clock::time_point until) {
    for (const InputEvent& event : backend_->wait(until)) act_on(event);
    next_poll_at_ = Clock::now() + kEventPollInterval;
}

void RealtimeHost::act_on(const InputEvent& event) {
    switch (event.kind) {
        case InputEvent::Kind::Key:
        case InputEvent::Kind::Text:
        case InputEvent::Kind::Pad:
            act_on(policy_.effect_of(situation(), event));
            break;
        case InputEvent::Kind::Redraw:
            pacer_.force_present();
            break;
        case InputEvent::Kind::Close:
            closed_ = true;
            schedule_.ask_end(EndReason::Quit, pacer_.now_ns());
            break;
        case InputEvent::Kind::Hidden:
            hold(Hold::Hidden);
            pacer_.force_present();
            break;
        case InputEvent::Kind::Shown:
            release(Hold::Hidden);
            // Pictures were not seen meanwhile.
            pacer_.force_present();
            break;
        case InputEvent::Kind::Suspend:
            // Inside a pause the clock and the sound stand still already, and stay so.
            hold(Hold::Suspended);
            backend_->suspend();
            release(Hold::Suspended);
            pacer_.force_present();
            break;
    }
}

void RealtimeHost::act_on(const KeyEffect& effect) {
    switch (effect.kind) {
        case KeyEffect::Kind::None:
        case KeyEffect::Kind::Dismiss:
            break;
        case KeyEffect::Kind::Press:
            for (const Key key : effect.keys) schedule_.press(key, pacer_.now_ns());
            break;
        case KeyEffect::Kind::Break:
            schedule_.press_break(pacer_.now_ns());
            break;
        case KeyEffect::Kind::Pause:
            pause();
            break;
        case KeyEffect::Kind::Resume:
            resume(effect.by);
            break;
        case KeyEffect::Kind::EndFilm:
            // The film's own end word: the game did not end by itself.
            schedule_.ask_end(EndReason::Stop, pacer_.now_ns());
            break;
        case KeyEffect::Kind::Screenshot:
            save_screenshot();
            break;
        case KeyEffect::Kind::Fullscreen:
            backend_->toggle_fullscreen();
            pacer_.force_present();
            break;
    }
}

void RealtimeHost::save_screenshot() {
    if (screen_ == nullptr) return;
    note("PrintScreen");
    backend_->save_screenshot(*screen_);
}

// ---- The host's points ----

void RealtimeHost::look_for_stop() {
    if (stop_signal() != 0) schedule_.ask_end(EndReason::Signal, pacer_.now_ns());
}

void RealtimeHost::attend() {
    look_for_stop();
    // The game stands where it is; the backend's events go on (the key that resumes, a redraw, the close).
    while (paused() && !schedule_.end_asked()) {
        present_if_due();
        take_events(Clock::now() + std::max(backend_->idle_input_wait(), std::chrono::milliseconds(1)));
        look_for_stop();
    }
}

void RealtimeHost::begin_operation() {
    if (Clock::now() >= next_poll_at_) poll_events();
    attend();
    present_if_due();
    schedule_.at_operation();
    enter_keys();
}

void RealtimeHost::wait_until(std::int64_t deadline_ns) {
    // A deadline already reached: the schedule stays, as in a headless run.
    if (deadline_ns <= schedule_.now_ns()) return;
    // Only as a wait begins: inside it the schedule stands at its start while the clock runs to the deadline.
    keep_up();
    for (;;) {
        if (Clock::now() >= next_poll_at_) poll_events();
        attend();
        present_if_due();
        const Schedule::Step step = schedule_.wait_look(deadline_ns, pacer_.now_ns());
        enter_keys();
        if (step.kind == Schedule::Step::Kind::Return) return;
        if (step.kind == Schedule::Step::Kind::End) throw ProgramEnd{step.reason, ""};
        sleep_toward(step.until_ns);
    }
}

void RealtimeHost::wait_for_input() {
    poll_events();
    attend();
    present_if_due();
    Schedule::Step step = schedule_.input_look(pacer_.now_ns());
    if (step.kind == Schedule::Step::Kind::Sleep) {
        if (replaying()) {
            sleep_toward(step.until_ns);
        } else {
            const Clock::time_point now = Clock::now();
            std::chrono::milliseconds timeout = backend_->idle_input_wait();
            if (screen_ != nullptr) timeout = pacer_.input_wait(timeout, screen_version(), now);
            if (const std::optional<Clock::time_point> chore = backend_->chore_due_at())
                timeout = std::min(timeout, std::chrono::ceil<std::chrono::milliseconds>(*chore - now));
            take_events(now + std::max(timeout, std::chrono::milliseconds(1)));
        }
        attend();
        step = schedule_.input_look(pacer_.now_ns());
    }
    enter_keys();
    if (step.kind == Schedule::Step::Kind::End) throw ProgramEnd{step.reason, ""};
    present_if_due();
}

RealtimeHost::Clock::time_point RealtimeHost::wake_for(Clock::time_point deadline,
                                                       Clock::time_point now) const {
    Clock::time_point wake = screen_ != nullptr ? pacer_.wake_at(deadline, screen_version(), now) : deadline;
    wake = std::min(wake, now + kStopLookInterval);
    if (const std::optional<Clock::time_point> chore = backend_->chore_due_at())
        wake = std::min(wake, std::max(*chore, now));
    return wake;
}

void RealtimeHost::sleep_toward(std::int64_t target_ns) {
    const Clock::time_point now = Clock::now();
    const Clock::time_point deadline = pacer_.steady_at(target_ns, now);
    if (now >= deadline) return;
    take_events(wake_for(deadline, now));
}

void RealtimeHost::keep_up() {
    const Clock::time_point now = Clock::now();
    // The limit is real time: a film at 4x covers 200 ms of the schedule in the 50 ms a late wake-up may
    // take.
    const std::int64_t limit_ns = kBehindLimitNs * pacer_.speed_permille() / 1000;
    if (pacer_.platform_ns_at(now) - schedule_.now_ns() > limit_ns) pacer_.slide_to(schedule_.now_ns(), now);
}

// ---- Pause ----

void RealtimeHost::pause() {
    if (paused_by_key()) return;
    note("Pause");
    hold(Hold::PauseKey);
}

void RealtimeHost::resume(std::string_view by) {
    if (!paused_by_key()) return;
    note("resumed by " + std::string(by));
    release(Hold::PauseKey);
}

void RealtimeHost::hold(Hold reason) {
    if (held(reason)) return;
    // The paused time never happens for the game: its clock, its counts and its tones go on where they were.
    if (!paused()) pacer_.begin_pause();
    holds_ |= static_cast<unsigned>(reason);
    state_changed();
}

void RealtimeHost::release(Hold reason) {
    if (!held(reason)) return;
    holds_ &= ~static_cast<unsigned>(reason);
    if (!paused()) pacer_.end_pause();
    state_changed();
}

void RealtimeHost::state_changed() {
    if (backend_->show_state(HostState{paused(), paused_by_key(), replaying()})) pacer_.force_present();
}

// ---- Keys into the recording and the PC ----

void RealtimeHost::note(std::string_view text) {
    if (recorder_ != nullptr) recorder_->note(schedule_.now_ns(), text);
}

void RealtimeHost::enter_keys() {
    // Entering may silence the speaker, which reads the clock: the list is taken first.
    for (const ScriptEvent& key : schedule_.entering()) enter(key);
}

void RealtimeHost::enter(const ScriptEvent& key) {
    if (recorder_ != nullptr) {
        if (key.is_break) {
            recorder_->break_key(key.at_ns);
        } else {
            recorder_->key(key.at_ns, key.key);
        }
        if (!recorder_->ok()) recorder_.reset();  // its file told why (output_failed)
    }
    if (input_ == nullptr) return;
    if (key.is_break) {
        input_->break_pressed();
    } else {
        input_->key_pressed(key.key);
    }
}

WallClock RealtimeHost::wall_clock() {
    const WallClock& start = start_clock_;
    const std::int64_t start_cs =
        ((start.hours * 60LL + start.minutes) * 60 + start.seconds) * 100 + start.hundredths;
    const std::int64_t cs = (start_cs + schedule_.now_ns() / kNsPerHundredth) % kHundredthsPerDay;
    return WallClock{static_cast<int>(cs / 360'000), static_cast<int>(cs / 6000 % 60),
                     static_cast<int>(cs / 100 % 60), static_cast<int>(cs % 100)};
}

void RealtimeHost::tone_scheduled(std::int64_t start_ns, std::int64_t end_ns, int freq_hz,
                                  std::uint16_t divisor, int) {
    backend_->tone_scheduled(start_ns, end_ns, freq_hz, divisor);
}

void RealtimeHost::tones_silenced(std::int64_t at_ns) { backend_->tones_silenced(at_ns); }

void RealtimeHost::key_taken(Key, std::int64_t) {}

// ---- Pictures ----

void RealtimeHost::present_screen() {
    if (screen_ == nullptr) return;
    pacer_.presented(screen_->version(), Clock::now());
    backend_->present(*screen_);
    // The next picture a whole refresh interval after this one was finished.
    pacer_.presented(screen_->version(), Clock::now());
}

void RealtimeHost::present_if_due() {
    if (screen_ != nullptr && pacer_.present_due(screen_->version(), Clock::now())) present_screen();
}

// ---- The end ----

void RealtimeHost::finish(const ProgramEnd& end) {
    if (recorder_ != nullptr) recorder_->end(schedule_.now_ns(), end.reason);
    const bool failed = end.reason == EndReason::Fatal || end.reason == EndReason::Break;
    if (failed && !closed_ && screen_ != nullptr && backend_->prompt_at_end()) prompt();
    backend_->finish(end, screen_);
    // The PC goes away after this; nothing may look at its screen or feed it keys any more.
    input_ = nullptr;
    screen_ = nullptr;
}

void RealtimeHost::prompt() {
    // The message stays on the screen, as the PC left it, until the player has read it.
    present_screen();
    while (stop_signal() == 0) {
        for (const InputEvent& event : backend_->wait(Clock::now() + kPromptLookInterval)) {
            if (event.kind == InputEvent::Kind::Close) return;
            if (event.kind == InputEvent::Kind::Redraw) present_screen();
            const KeyEffect effect = policy_.effect_of(Situation::Prompt, event);
            if (effect.kind == KeyEffect::Kind::Dismiss) return;
            if (effect.kind == KeyEffect::Kind::Screenshot) save_screenshot();
            if (effect.kind == KeyEffect::Kind::Fullscreen) {
                backend_->toggle_fullscreen();
                present_screen();
            }
        }
    }
}

}  // namespace warptrail
