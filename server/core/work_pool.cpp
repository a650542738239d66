// SPDX-License-Identifier: MIT
// The pool behind verifications: a fixed number of threads and a bounded queue, so a burst of submissions is
// answered 503 at once instead of piling up. A job may give its slot back before it ends (leave_slot), so
// that waiting for a commit holds no replay's place.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "server/core/verifier.h"

namespace warptrail::server {

struct WorkPool::State final {
    std::size_t capacity = 0;
    std::size_t slots = 1;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> waiting;
    std::size_t running = 0;
    bool stopping = false;
    std::function<void(std::function<void()>&)> rejected;
    std::vector<std::thread> workers;

    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stopping || (!waiting.empty() && running < slots); });
                if (stopping) return;  // what still waits is answered by stop()
                job = std::move(waiting.front());
                waiting.pop_front();
                ++running;
            }
            held = this;
            try {
                job();
            } catch (const std::exception& e) {
                // A job answers its own client; one that throws must not take a worker with it.
                std::fprintf(stderr, "warptrail-server: a job failed: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "warptrail-server: a job failed\n");
            }
            if (held) leave_slot();  // else the job gave it back already
        }
    }

    void leave_slot() {
        held = nullptr;
        {
            std::lock_guard lock(mutex);
            --running;
        }
        wake.notify_one();
    }

    // The pool whose slot the job on this thread holds, if it holds one.
    static thread_local State* held;
};

thread_local WorkPool::State* WorkPool::State::held = nullptr;

WorkPool::WorkPool(int workers, std::size_t queue_capacity, int spare_threads)
    : state_(std::make_unique<State>()) {
    state_->capacity = queue_capacity;
    state_->slots = static_cast<std::size_t>(std::max(workers, 1));
    const int count = std::max(workers, 1) + std::max(spare_threads, 0);
    state_->workers.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) state_->workers.emplace_back([state = state_.get()] { state->work(); });
}

WorkPool::~WorkPool() { stop(); }

bool WorkPool::try_post(std::function<void()> job) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping || state_->waiting.size() >= state_->capacity) return false;
        state_->waiting.push_back(std::move(job));
    }
    state_->wake.notify_one();
    return true;
}

std::size_t WorkPool::queued() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiting.size();
}

std::size_t WorkPool::running() const {
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

void WorkPool::leave_slot() {
    if (State::held) State::held->leave_slot();
}

void WorkPool::on_rejected(std::function<void(std::function<void()>&)> rejected) {
    std::lock_guard lock(state_->mutex);
    state_->rejected = std::move(rejected);
}

void WorkPool::stop() {
    std::deque<std::function<void()>> left;
    std::function<void(std::function<void()>&)> rejected;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        left.swap(state_->waiting);
        rejected = state_->rejected;
    }
    state_->wake.notify_all();
    // Answered before the running jobs are waited for: their clients need not wait for a replay.
    for (auto& job : left) {
        if (!rejected) continue;
        try {
            rejected(job);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "warptrail-server: answering a dropped job failed: %s\n", e.what());
        }
    }
    for (auto& worker : state_->workers)
        if (worker.joinable()) worker.join();
}

}  // namespace warptrail::server
