// SPDX-License-Identifier: Apache-2.0
#include "app/stall_watch.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaEnum>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "app/session.hpp"

namespace orv {
namespace {

std::atomic<const char*> g_doing{nullptr};

std::string event_name(int type) {
    const QMetaEnum e = QMetaEnum::fromType<QEvent::Type>();
    const char* key = e.valueToKey(type);
    return key ? key : std::to_string(type);
}

}  // namespace

StallWatch::Doing::Doing(const char* what) : previous_(g_doing.exchange(what)) {}

StallWatch::Doing::~Doing() { g_doing.store(previous_); }

std::int64_t StallWatch::nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

StallWatch::StallWatch(int thresholdMs, Sink sink, QObject* parent)
    : QObject(parent), threshold_(thresholdMs), sink_(std::move(sink)), lastBeat_(nowMs()) {
    // The beat: a timer of the window thread, a few times per threshold. A stall is a stretch in which
    // it did not fire.
    beat_ = new QTimer(this);
    beat_->setInterval(std::max(1, threshold_ / 4));
    connect(beat_, &QTimer::timeout, this, [this] { lastBeat_.store(nowMs()); });
    beat_->start();
    QCoreApplication::instance()->installEventFilter(this);
    thread_ = std::thread([this] { watch(); });
}

StallWatch::~StallWatch() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    {
        std::lock_guard lock(mu_);
        stop_ = true;
        cv_.notify_all();
    }
    thread_.join();
}

StallWatch* StallWatch::fromEnvironment(QObject* parent) {
    const char* v = std::getenv("ORVANTA_STALL_MS");
    if (!v || !*v) return nullptr;
    char* end = nullptr;
    const long ms = std::strtol(v, &end, 10);
    if (*end != '\0' || ms <= 0 || ms > 600000) {
        std::fprintf(stderr,
                     "orvanta: ORVANTA_STALL_MS=%s is no number of milliseconds from 1 to 600000; not watching\n", v);
        return nullptr;
    }
    return new StallWatch(static_cast<int>(ms), {}, parent);
}

bool StallWatch::eventFilter(QObject* watched, QEvent* event) {
    // The last event the window thread began: what it does if it stalls now.
    if (watched && QThread::currentThread() == thread()) {
        receiverClass_.store(watched->metaObject()->className(), std::memory_order_relaxed);
        eventType_.store(event->type(), std::memory_order_relaxed);
    }
    return false;
}

void StallWatch::watch() {
    const auto tick = std::chrono::milliseconds(std::max(1, threshold_ / 4));
    std::unique_lock lock(mu_);
    bool stalled = false;
    std::int64_t since = 0;
    std::string what;
    for (;;) {
        if (cv_.wait_for(lock, tick, [this] { return stop_; })) return;
        const std::int64_t beat = lastBeat_.load();
        const std::int64_t now = nowMs();
        if (!stalled) {
            // The beat is due every threshold/4: later than the threshold, the thread is stuck.
            if (now - beat <= threshold_) continue;
            stalled = true;
            since = beat;
            const char* cls = receiverClass_.load(std::memory_order_relaxed);
            what = "handling " + event_name(eventType_.load(std::memory_order_relaxed)) + " for " + (cls ? cls : "?");
            if (const char* d = g_doing.load()) what = std::string(d) + ", " + what;
            if (ModuleSession* s = ModuleSession::instance()) {
                const std::string doing = s->doing();
                if (!doing.empty()) what += "; the module session was " + doing;
            }
            continue;
        }
        if (beat == since) continue;  // still stuck
        stalled = false;
        const std::string line = "orvanta: the window served no events for " + std::to_string(beat - since) + " ms (" +
                                 what + ")";
        if (sink_) sink_(line);
        else std::fprintf(stderr, "%s\n", line.c_str());
    }
}

}  // namespace orv
