// SPDX-License-Identifier: Apache-2.0
// The background worker of the main view: one thread that runs long module jobs one at a time.
// There is one job slot and a semaphore that counts to one, no queue: handing over a job while
// another waits to start replaces the waiting one; handing over while one runs starts the new one
// when the running one returns.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace orv {

class JobWorker {
public:
    using Job = std::function<void()>;

    // `before` and `after` run on the worker around every job (the main view disables and enables
    // its controls there).
    JobWorker(Job before = {}, Job after = {});
    ~JobWorker();  // stop()
    JobWorker(const JobWorker&) = delete;
    JobWorker& operator=(const JobWorker&) = delete;

    // Starts the thread; later calls do nothing.
    void start();
    // Writes the job into the slot and releases the semaphore by one. Returns false when a job
    // was already waiting to start (it has been replaced).
    bool hand_over(Job job);
    // True while a job runs.
    bool busy() const;
    // Ends the thread after the job that runs, if any (the caller lets that job finish first, for
    // example by cancelling the module's finger wait). Idempotent.
    void stop();

private:
    void run();

    Job before_, after_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    Job slot_;
    int count_ = 0;  // the semaphore: 0 or 1
    bool busy_ = false;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace orv
