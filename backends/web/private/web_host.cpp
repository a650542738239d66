// SPDX-License-Identifier: MIT
#include "backends/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <span>
#include <string>

#include "backends/realtime/pc_key_table.h"
#include "backends/web/private/dom_keys.h"
#include "pc/pc_keys.h"
#include "pc/picture.h"
#include "pc/screen.h"

// The page's side, in library_warptrail.js.
extern "C" {
void wt_init();
void wt_sleep(double ms);
void wt_present(const std::uint8_t* rgba, int w, int h, const int* rects, int rect_count, int whole);
void wt_set_status(const char* text);
void wt_typing_changed(int typing);
void wt_question_changed(int asked);
void wt_save_png(const std::uint8_t* rgba, int w, int h, const char* file_name);
int wt_audio_ready();
double wt_audio_rate();
void wt_audio_push(const float* samples, int count);
void wt_audio_clear();
void wt_audio_end();
int wt_read_pad(float* out);
int wt_pad_seen();
void wt_finish();
void wt_trace_tone(double start_ns, double end_ns, int freq_hz);
}

namespace warptrail {

namespace {

using namespace std::chrono_literals;

WebBackend* g_active = nullptr;

// The page keeps the recording in memory and offers it for download.
std::string& recording_text() {
    static std::string text;
    return text;
}

class PageRecording final : public RecordingSink {
  public:
    bool write_line(std::string_view line) override {
        recording_text().append(line);
        return true;
    }
};

// The page paints only when the program sleeps: a program busy this long (drawing the spirals, queueing a
// sweep of tones) lets it paint and take input before going on.
constexpr auto kBusySlice = 10ms;
// Waiting for a key sleeps this long at most before looking again: input wakes it at once, so this only
// bounds how long a lost wake-up could last. A game pad has no events to wake it: once one has shown itself,
// waits look at it every kPadPollInterval.
constexpr auto kPageInputWait = 250ms;
constexpr auto kPadPollInterval = 16ms;
// Changes are looked for in bands of this many rows (a text row).
constexpr int kBandRows = 8;
// The shortest sleep while no audible sound is due. Every wake-up costs the page a task and the program an
// unwind and rewind, and the counted delay asks for one every count (a millisecond): sleeping at least this
// long lets the counts of a step share wake-ups (a step of play at skill 3 is 60 counts). The deadlines
// chain, so the pace stays exact; a step comes at most this much late, less than a display frame. While
// audible sound is due, sleeps are as short as the sound's feeding needs (kPumpInterval).
constexpr double kMinSleepMs = 15.0;
// The sound renders the timeline this far behind the clock, so a tone the game starts now (or a little in the
// past, where a foreground tone joins one that has just ended) is in the timeline before its samples are
// made. The audio thread's queue adds its own 16-60 ms (speaker_worklet.js).
constexpr std::int64_t kRenderLagSamples = SpeakerSynth::kRateHz * 12 / 1000;
constexpr std::int64_t kRenderLagNs = 12'000'000;
// Further apart than this (a stall, a suspended tab), the sound starts afresh at the clock.
constexpr std::int64_t kResyncSamples = SpeakerSynth::kRateHz / 10;
constexpr auto kPumpInterval = 5ms;
constexpr std::size_t kMaxBlockSamples = 4096;

constexpr const char* kEndedLine = "program ended - reload to play again";
constexpr const char* kPausedLine = "paused - press a key to go on";

}  // namespace

WebBackend::WebBackend(const WebConfig& config, RealtimeParts parts) : config_(config), parts_(parts) {
    g_active = this;
    recording_text().clear();
    wt_init();
}

RealtimeHost::BackendMaker WebBackend::maker(const WebConfig& config) {
    return [config](RealtimeParts parts, std::string&) {
        return std::unique_ptr<RealtimeBackend>(new WebBackend(config, parts));
    };
}

std::unique_ptr<Recorder> WebBackend::page_recorder(WallClock start_clock, std::int64_t count_ns) {
    return std::make_unique<Recorder>(std::make_unique<PageRecording>(), start_clock, count_ns);
}

const std::string& WebBackend::recording() { return recording_text(); }

WebBackend::~WebBackend() {
    if (g_active == this) g_active = nullptr;
}

WebBackend* WebBackend::active() { return g_active; }

void WebBackend::queue(InputEvent event) { queued_.push_back(std::move(event)); }

// ---- The page's sleeps and chores ----

void WebBackend::nap(double ms) {
    // Whole milliseconds, rounded up: waking a little late is absorbed by the deadlines, spinning is not.
    wt_sleep(std::max(sound_due() ? 1.0 : kMinSleepMs, std::ceil(ms)));
    last_yield_ = Clock::now();
}

std::vector<InputEvent> WebBackend::wait(Clock::time_point until) {
    const Clock::time_point now = Clock::now();
    if (until > now) {
        nap(std::chrono::duration<double, std::milli>(until - now).count());
    } else if (now - last_yield_ >= kBusySlice) {
        wt_sleep(0);
        last_yield_ = Clock::now();
    }
    if (!state_.held) poll_pad();
    update_typing();
    pump_audio();
    return std::exchange(queued_, {});
}

std::chrono::milliseconds WebBackend::idle_input_wait() const {
    return wt_pad_seen() != 0 ? kPadPollInterval : kPageInputWait;
}

std::optional<WebBackend::Clock::time_point> WebBackend::chore_due_at() const {
    if (!sound_due()) return std::nullopt;
    return next_pump_;
}

// ---- Pause: the Pause key, or the tab hidden ----

bool WebBackend::show_state(const HostState& state) {
    if (state.held) {
        wt_audio_clear();
        audio_anchored_ = false;
    }
    if (state.paused_by_key != state_.paused_by_key) wt_set_status(state.paused_by_key ? kPausedLine : "");
    state_ = state;
    return false;
}

void WebBackend::set_hidden(bool hidden) {
    if (finished_ || hidden == hidden_) return;
    hidden_ = hidden;
    // Pictures are not drawn while hidden; the host has the next one drawn whole when shown.
    queue(InputEvent::of(hidden ? InputEvent::Kind::Hidden : InputEvent::Kind::Shown));
}

// ---- Input ----

int WebBackend::key_down(std::string_view code, std::string_view key, int modifier_bits, bool repeat) {
    if (finished_) return kWebKeyPassOn;
    DomKeyInput input = dom_key_input(DomKeyEvent{code, key, modifier_bits, repeat}, state_.paused_by_key);
    if (input.event) queue(std::move(*input.event));
    return input.result;
}

void WebBackend::text_typed(std::string_view utf8) {
    if (finished_) return;
    queue(InputEvent::typed(std::string(utf8), false));
}

void WebBackend::swiped(float dx, float dy) {
    if (finished_) return;
    if (const auto key = direction_key(direction_of(dx, dy, 0.0f))) queue(InputEvent::pad({*key}));
}

void WebBackend::tapped() {
    if (finished_) return;
    // A touch screen has no other key to end a pause with.
    queue(InputEvent::pad({Key{' ', 57}}, true, "a tap"));
}

bool WebBackend::typing() const { return screen_ != nullptr && screen_->edit_mark() != EditMark::None; }

bool WebBackend::set_film_speed(int permille) {
    if (!state_.film || finished_ || permille < kMinSpeedPermille || permille > kMaxSpeedPermille)
        return false;
    parts_.pacer.change_speed_permille(permille);
    // Sound at another pace would outrun the device: it stops, as natively, and what is queued goes.
    if (permille != 1000) {
        parts_.synth.silence_from(parts_.pacer.now_ns());
        audible_until_ns_ = 0;
        wt_audio_clear();
        audio_anchored_ = false;
    }
    return true;
}

void WebBackend::update_question(bool top_changed) {
    if (!top_changed || screen_ == nullptr) return;
    bool asked = false;
    if (!state_.film) {
        const std::string top = text_rows(*screen_)[0];
        asked = std::find(config_.yes_no_questions.begin(), config_.yes_no_questions.end(), top) !=
                config_.yes_no_questions.end();
    }
    if (asked == question_shown_) return;
    question_shown_ = asked;
    wt_question_changed(asked ? 1 : 0);
}

void WebBackend::poll_pad() {
    const Clock::time_point now = Clock::now();
    // Browsers show a pad to a page only after it has been used (the gamepadconnected event); before that,
    // reading the pads would only keep the browser polling its devices.
    if (now < next_pad_poll_ || wt_pad_seen() == 0) return;
    next_pad_poll_ = now + kPadPollInterval;
    float values[10] = {};
    if (wt_read_pad(values) == 0) {
        if (pad_connected_) pad_.reset();
        pad_connected_ = false;
        return;
    }
    pad_connected_ = true;
    PadReading reading;
    reading.up = values[0] != 0.0f;
    reading.down = values[1] != 0.0f;
    reading.left = values[2] != 0.0f;
    reading.right = values[3] != 0.0f;
    reading.stick_x = values[4];
    reading.stick_y = values[5];
    reading.a = values[6] != 0.0f;
    reading.b = values[7] != 0.0f;
    reading.start = values[8] != 0.0f;
    reading.back = values[9] != 0.0f;
    std::vector<Key> keys = pad_.update(reading);
    if (!keys.empty()) queue(InputEvent::pad(std::move(keys)));
}

void WebBackend::update_typing() {
    const bool now_typing = typing();
    if (now_typing == typing_shown_) return;
    typing_shown_ = now_typing;
    wt_typing_changed(now_typing ? 1 : 0);
}

// ---- Picture ----

void WebBackend::present(const Screen& screen) {
    screen_ = &screen;
    // Nobody could see it; the next one after the tab comes back is drawn whole.
    if (hidden_) return;
    const Image image = render(screen);
    if (image.width <= 0 || image.height <= 0) return;
    const std::size_t size = image.pixels.size() * 4;
    // Only what changed is drawn again: a step of play changes the square and the score, a few hundred of the
    // 64000 pixels, and scaling the whole picture every time is most of what playing costs a page.
    const bool whole = rgba_.size() != size || frame_w_ != image.width;
    rgba_.resize(size);
    frame_w_ = image.width;
    dirty_.clear();
    for (int band = 0; band * kBandRows < image.height; ++band) {
        int first = image.width, last = -1;
        for (int y = band * kBandRows; y < std::min(image.height, (band + 1) * kBandRows); ++y) {
            for (int x = 0; x < image.width; ++x) {
                const std::size_t i = static_cast<std::size_t>(y * image.width + x);
                const Rgb& c = image.pixels[i];
                std::uint8_t* out = &rgba_[4 * i];
                if (!whole && out[0] == c.r && out[1] == c.g && out[2] == c.b) continue;
                out[0] = c.r;
                out[1] = c.g;
                out[2] = c.b;
                out[3] = 255;
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
        if (last < 0) continue;
        // Bands changed over the same columns join into one rectangle.
        if (!dirty_.empty() && dirty_.back().y + dirty_.back().h == band * kBandRows &&
            dirty_.back().x == first && dirty_.back().w == last - first + 1) {
            dirty_.back().h += kBandRows;
        } else {
            dirty_.push_back(DirtyRect{first, band * kBandRows, last - first + 1, kBandRows});
        }
    }
    if (dirty_.empty()) return;
    update_question(whole || dirty_.front().y == 0);
    wt_present(rgba_.data(), image.width, image.height, reinterpret_cast<const int*>(dirty_.data()),
               static_cast<int>(dirty_.size()), whole ? 1 : 0);
}

void WebBackend::save_screenshot(const Screen& screen) {
    const Image image = render(screen);
    std::vector<std::uint8_t> rgba(image.pixels.size() * 4);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        rgba[4 * i] = image.pixels[i].r;
        rgba[4 * i + 1] = image.pixels[i].g;
        rgba[4 * i + 2] = image.pixels[i].b;
        rgba[4 * i + 3] = 255;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[64];
    std::strftime(name, sizeof name, "warptrail-%Y%m%d-%H%M%S.png", &local);
    wt_save_png(rgba.data(), image.width, image.height, name);
}

// ---- Sound ----

void WebBackend::tone_scheduled(std::int64_t start_ns, std::int64_t end_ns, int freq_hz,
                                std::uint16_t divisor) {
    if (config_.trace_tones)
        wt_trace_tone(static_cast<double>(start_ns), static_cast<double>(end_ns), freq_hz);
    // Tones nobody will play would never be forgotten; tones nobody can hear (the game's timed pauses at
    // 30000 Hz and more) are silence, which the audio thread plays by itself when nothing comes.
    if (wt_audio_ready() == 0 || freq_hz > static_cast<int>(SpeakerSynth::kAudibleLimitHz) ||
        parts_.pacer.speed_permille() != 1000)
        return;
    parts_.synth.add_tone(start_ns, end_ns, divisor);
    audible_until_ns_ = std::max(audible_until_ns_, end_ns);
}

void WebBackend::tones_silenced(std::int64_t at_ns) {
    parts_.synth.silence_from(at_ns);
    audible_until_ns_ = std::min(audible_until_ns_, at_ns);
}

bool WebBackend::sound_due() const {
    // Until the last audible tone's samples have been sent (the render runs kRenderLagSamples behind).
    return audio_anchored_ && audible_until_ns_ + kRenderLagNs > parts_.pacer.now_ns();
}

void WebBackend::pump_audio() {
    const Clock::time_point now = Clock::now();
    if (audio_anchored_ && now < next_pump_) return;
    if (state_.held || wt_audio_ready() == 0 || wt_audio_rate() != SpeakerSynth::kRateHz ||
        parts_.pacer.speed_permille() != 1000) {
        audio_anchored_ = false;
        return;
    }
    next_pump_ = now + kPumpInterval;
    const std::int64_t target =
        static_cast<std::int64_t>(SpeakerSynth::sample_at(parts_.pacer.now_ns())) - kRenderLagSamples;
    if (!audio_anchored_ || std::llabs(target - next_sample_) > kResyncSamples) {
        next_sample_ = target;
        audio_anchored_ = true;
    }
    if (parts_.synth.tones_kept() == 0) {
        // Quiet: nothing to send; the audio thread plays out what it has, then silence.
        next_sample_ = target;
        if (sending_) wt_audio_end();
        sending_ = false;
        return;
    }
    sending_ = true;
    while (next_sample_ < target) {
        const auto count =
            static_cast<std::size_t>(std::min<std::int64_t>(target - next_sample_, kMaxBlockSamples));
        block_.resize(count);
        parts_.synth.render(next_sample_, std::span<float>(block_));
        wt_audio_push(block_.data(), static_cast<int>(count));
        next_sample_ += static_cast<std::int64_t>(count);
    }
    parts_.synth.forget_before(next_sample_);
}

// ---- The end ----

void WebBackend::finish(const ProgramEnd&, const Screen* screen) {
    finished_ = true;
    // The last screen stays, a fatal message with it, as the PC left it.
    if (screen != nullptr) present(*screen);
    wt_set_status(kEndedLine);
    wt_finish();
    // The PC goes away after this; nothing may look at its screen any more.
    screen_ = nullptr;
}

}  // namespace warptrail

// ---- What the page calls (library_warptrail.js); each does nothing once the program has ended ----

extern "C" {

EMSCRIPTEN_KEEPALIVE int wt_key_down(const char* code, const char* key, int modifier_bits, int repeat) {
    warptrail::WebBackend* host = warptrail::WebBackend::active();
    if (host == nullptr || code == nullptr || key == nullptr) return warptrail::kWebKeyPassOn;
    return host->key_down(code, key, modifier_bits, repeat != 0);
}

EMSCRIPTEN_KEEPALIVE void wt_text(const char* utf8) {
    if (warptrail::WebBackend* host = warptrail::WebBackend::active(); host != nullptr && utf8 != nullptr)
        host->text_typed(utf8);
}

EMSCRIPTEN_KEEPALIVE void wt_swipe(float dx, float dy) {
    if (warptrail::WebBackend* host = warptrail::WebBackend::active()) host->swiped(dx, dy);
}

EMSCRIPTEN_KEEPALIVE void wt_tap() {
    if (warptrail::WebBackend* host = warptrail::WebBackend::active()) host->tapped();
}

EMSCRIPTEN_KEEPALIVE int wt_film_speed(int permille) {
    warptrail::WebBackend* host = warptrail::WebBackend::active();
    return host != nullptr && host->set_film_speed(permille) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int wt_typing() {
    const warptrail::WebBackend* host = warptrail::WebBackend::active();
    return host != nullptr && host->typing() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void wt_visibility(int hidden) {
    if (warptrail::WebBackend* host = warptrail::WebBackend::active()) host->set_hidden(hidden != 0);
}

// Tests and figures: the graphics screen's colour numbers (320 x 200, one byte each) and the mode (0 text,
// 1 graphics); null and -1 when no program runs.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* wt_screen_colors() {
    const warptrail::WebBackend* host = warptrail::WebBackend::active();
    if (host == nullptr || host->screen() == nullptr) return nullptr;
    return host->screen()->pixels().data();
}

// The recording of the game so far (kept after the end): a script, UTF-8 (plain ASCII in fact).
EMSCRIPTEN_KEEPALIVE const char* wt_recording() { return warptrail::WebBackend::recording().c_str(); }

EMSCRIPTEN_KEEPALIVE int wt_screen_mode() {
    const warptrail::WebBackend* host = warptrail::WebBackend::active();
    if (host == nullptr || host->screen() == nullptr) return -1;
    return host->screen()->mode() == warptrail::Mode::Graphics ? 1 : 0;
}

}  // extern "C"
