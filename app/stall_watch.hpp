// SPDX-License-Identifier: Apache-2.0
// The event-loop watchdog: with ORVANTA_STALL_MS=N in the environment, one line goes to standard
// error for every stretch longer than N ms in which the window thread served no events, naming what
// it was doing (the last event it began to handle, the activity a caller named, and what the module
// session was doing meanwhile). It is how an operator reports a freeze.
#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class QTimer;

namespace orv {

class StallWatch : public QObject {
    Q_OBJECT
public:
    using Sink = std::function<void(const std::string& line)>;

    // Watches the window thread (the calling thread) for stalls longer than `thresholdMs`; each line
    // goes to `sink` (standard error when empty), from the watch's own thread.
    explicit StallWatch(int thresholdMs, Sink sink = {}, QObject* parent = nullptr);
    ~StallWatch() override;

    // Makes a watch when ORVANTA_STALL_MS holds a positive number of milliseconds, else nullptr.
    static StallWatch* fromEnvironment(QObject* parent);

    // Names what the window thread does while it lives (nested: the innermost counts).
    class Doing {
    public:
        explicit Doing(const char* what);
        ~Doing();
        Doing(const Doing&) = delete;
        Doing& operator=(const Doing&) = delete;

    private:
        const char* previous_;
    };

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch();
    static std::int64_t nowMs();

    const int threshold_;
    Sink sink_;
    QTimer* beat_ = nullptr;
    std::atomic<std::int64_t> lastBeat_;
    std::atomic<const char*> receiverClass_{nullptr};
    std::atomic<int> eventType_{0};
    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace orv
