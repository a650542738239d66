// SPDX-License-Identifier: MIT
// Proving a game: its recording replayed by the lean verifier program in a process of its own, under limits
// (a program started per game, or a child forked per game by one verifier started before), and the pool of
// workers that runs such jobs off the server's connection threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/core/game_record.h"

namespace warptrail::server {

enum class VerifyStatus {
    Verified,  // replayed; game holds what it produced
    Refused,   // not a playable recording (the verifier said why): the submission's fault
    Failed,    // the replay crashed, hung, ran out of a limit or printed nonsense: also rejected, and logged
};

struct VerifyOutcome final {
    VerifyStatus status = VerifyStatus::Failed;
    VerifiedGame game;
    std::string reason;        // for Refused and Failed: one plain line, no control bytes
    double cpu_seconds = 0.0;  // the verifier process's user + system time
};

struct VerifierLimits final {
    int cpu_seconds = 10;
    int memory_mb = 512;
    int max_minutes = 180;                   // the longest virtual game replayed
    std::chrono::milliseconds wall{20'000};  // a replay still running then is killed
    // The results document: its canonical recording holds only keys the game took, each at most one line of
    // a body of at most 1 MiB, so with JSON's escapes it stays well within this.
    std::size_t max_output_bytes = 4u << 20;
    // A picture shows at most a few minutes of its game (the verifier's picture_window), whatever the game's
    // length, so these bound it with room to spare.
    std::size_t max_gif_bytes = 8u << 20;
    std::chrono::milliseconds gif_wall{20'000};
    int gif_cpu_seconds = 10;
};

// A stored game's pictures: its animated GIF, or the still of its last round's end (a PNG).
enum class PictureKind { Animation, Still };

class Verifier {
  public:
    virtual ~Verifier() = default;
    // Replays the recording's bytes. Never throws for anything the bytes hold.
    virtual VerifyOutcome verify(std::string_view recording) = 0;
    // The picture of a stored (canonical) recording: its animated GIF, or its still (warptrail-verify --png);
    // none with the reason when over a bound or failed. Bounded as the GIF is.
    virtual std::optional<std::string> picture(std::string_view canonical, PictureKind kind,
                                               std::string& reason) = 0;
    std::optional<std::string> animate(std::string_view canonical, std::string& reason) {
        return picture(canonical, PictureKind::Animation, reason);
    }
};

// Runs `program` (warptrail-verify) once per call, the recording on its standard input: no shell, an empty
// environment, no file descriptors but its standard three, a process group of its own (killed whole at the
// wall-time bound), its standard output read up to a bound. Exit 0 and a results document: Verified; exit 2:
// Refused with its first line on standard error; anything else (a signal, another status, a limit, output
// that is not a results document): Failed. Safe from several threads; reaps its own children only (the server
// must not ignore SIGCHLD).
std::unique_ptr<Verifier> make_process_verifier(std::string program, VerifierLimits limits);

// The same verifications with the same isolation and answers, each a child forked by one `program --serve`
// started here (and said hello), so a game does not pay a program's start: the child sets the limits
// itself before it reads its recording, leads a process group of its own, holds only its standard three
// descriptors, and dies with its parent. A parent that goes is started again at the next call, and a call
// whose parent went mid-run is run again once on the new one; a program that does not serve (it says
// nothing, or something else, within 5 s) or cannot be started is run as make_process_verifier runs it (not
// asked to serve again, or asked again a second later). `log` hears each such change.
struct ForkingVerifier final {
    std::unique_ptr<Verifier> verifier;
    std::function<int()> parent_pid;  // the serving parent's process now, or -1: for tests and the log
};
ForkingVerifier make_forking_verifier(std::string program, VerifierLimits limits,
                                      std::function<void(const std::string&)> log = {});

// A fixed number of worker threads and a bounded queue of jobs.
class WorkPool final {
  public:
    // `workers` jobs run at once (each holds one of as many slots); `spare_threads` more threads carry on the
    // jobs that gave their slot back (leave_slot) while they wait for something that takes no CPU of theirs,
    // such as a commit.
    WorkPool(int workers, std::size_t queue_capacity, int spare_threads = 0);
    ~WorkPool();  // stop()
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // Queues the job; false (and the job is dropped) when queue_capacity jobs already wait or the pool stops.
    bool try_post(std::function<void()> job);
    std::size_t queued() const;   // waiting, not yet running
    std::size_t running() const;  // holding a slot
    // Called from inside a job: gives its slot to the next waiting job while this one goes on, on its thread,
    // no longer counted as running. Once per job; elsewhere (or a second time) it does nothing.
    static void leave_slot();
    // Stops taking jobs, runs `rejected` for every job still waiting (so its client gets an answer), lets the
    // running ones finish, joins the workers. From one thread that is not a worker; a second call does
    // nothing. A job that throws is logged and its worker goes on.
    void stop();
    void on_rejected(std::function<void(std::function<void()>&)> rejected);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace warptrail::server
