// SPDX-License-Identifier: Apache-2.0
#include "app/worker.hpp"

namespace orv {

JobWorker::JobWorker(Job before, Job after) : before_(std::move(before)), after_(std::move(after)) {}

JobWorker::~JobWorker() { stop(); }

void JobWorker::start() {
    std::lock_guard lock(mu_);
    // Assigning to a thread that is still joinable would call std::terminate, and once stop() has
    // run the worker can't be started again.
    if (thread_.joinable() || stop_) return;
    thread_ = std::thread([this] { run(); });
}

bool JobWorker::hand_over(Job job) {
    std::lock_guard lock(mu_);
    slot_ = std::move(job);
    if (count_ == 1) return false;
    count_ = 1;
    cv_.notify_one();
    return true;
}

bool JobWorker::busy() const {
    std::lock_guard lock(mu_);
    return busy_;
}

void JobWorker::stop() {
    {
        std::lock_guard lock(mu_);
        stop_ = true;
        cv_.notify_one();
    }
    // Joins without mu_, which run() needs to see stop_ and to clear busy_. The id check keeps a
    // job that calls stop() from joining its own thread.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void JobWorker::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [this] { return count_ > 0 || stop_; });
            // Tested before the count is taken, so a job still waiting in the slot is dropped.
            if (stop_) return;
            count_ = 0;
            job = slot_;
            if (!job) continue;
            busy_ = true;
        }
        if (before_) before_();
        job();
        if (after_) after_();
        std::lock_guard lock(mu_);
        busy_ = false;
    }
}

}  // namespace orv
