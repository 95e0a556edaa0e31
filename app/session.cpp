// SPDX-License-Identifier: Apache-2.0
#include "app/session.hpp"

#include <QMetaObject>

#include <cassert>
#include <chrono>

#include "fpm/fpm.h"

namespace orv {
namespace {

std::atomic<ModuleSession*> g_session{nullptr};
thread_local bool t_onSessionThread = false;
thread_local ModuleSession::Job* t_job = nullptr;

// A cancel that may have reached the module before the command it was meant for is sent again
// while the same wait goes on, this often and at most this many times.
constexpr auto kCancelResend = std::chrono::milliseconds(700);
constexpr int kCancelSends = 3;

}  // namespace

bool is_link_failure(int rc) {
    return (rc <= FPM_ERR_SERIAL_WRITE && rc >= FPM_ERR_SERIAL_READ_INCOMPLETE) ||
           (rc <= FPM_ERR_SOCKET_INIT && rc >= FPM_ERR_SOCKET_WRITE_INCOMPLETE);
}

LinkState link_state_after(int rc, LinkState current) {
    switch (rc) {
    case FPM_ERR_SERIAL_READ:
    case FPM_ERR_SERIAL_READ_INCOMPLETE:
    case FPM_ERR_SOCKET_READ:
    case FPM_ERR_SOCKET_READ_INCOMPLETE: return LinkState::NoAnswer;
    case FPM_ERR_SERIAL_WRITE:
    case FPM_ERR_SERIAL_WRITE_INCOMPLETE:
    case FPM_ERR_SOCKET_INIT:
    case FPM_ERR_SOCKET_CREATE:
    case FPM_ERR_SOCKET_CONNECT:
    case FPM_ERR_SOCKET_WRITE:
    case FPM_ERR_SOCKET_WRITE_INCOMPLETE: return LinkState::Disconnected;
    default: break;
    }
    // 0 and the module's own result codes (-7, -101 and below down to -199) mean an answer came.
    if (rc == 0 || rc == FPM_ERR_PACKET || (rc <= -101 && rc > -200)) return LinkState::Connected;
    return current;
}

// ---------------------------------------------------------------------------------------------
// Job

int ModuleSession::Job::note(int rc) {
    const LinkState next = link_state_after(rc, link_);
    if (next != LinkState::Unknown) {
        link_ = next;
        noted_ = true;
    }
    return rc;
}

void ModuleSession::Job::progress(int percent) {
    ModuleSession* s = session_;
    s->progress_.store(percent);
    {
        std::lock_guard lock(s->mailMu_);
        if (s->progressQueued_) return;
        s->progressQueued_ = true;
    }
    s->deliver([s] {
        {
            std::lock_guard lock(s->mailMu_);
            s->progressQueued_ = false;
        }
        const int p = s->progress_.exchange(-1);
        if (p >= 0) Q_EMIT s->progress(p);
    });
}

void ModuleSession::Job::post(std::function<void()> f) {
    session_->deliver([receiver = receiver_, f = std::move(f)] {
        if (*receiver) f();
    });
}

bool ModuleSession::Job::ask(std::function<void()> f) {
    struct Reply {
        std::mutex mu;
        std::condition_variable cv;
        bool done = false;
        bool ran = false;
    };
    auto reply = std::make_shared<Reply>();
    ModuleSession* s = session_;
    {
        std::lock_guard lock(s->mu_);
        if (s->stopping_) return false;
    }
    s->deliver([s, reply, receiver = receiver_, f = std::move(f)] {
        bool ran = false;
        if (*receiver && !s->closing_) {
            f();
            ran = true;
        }
        std::lock_guard lock(reply->mu);
        reply->ran = ran;
        reply->done = true;
        reply->cv.notify_all();
    });
    std::unique_lock lock(reply->mu);
    reply->cv.wait(lock, [&] { return reply->done; });
    return reply->ran;
}

ModuleSession::InputWait::InputWait(Job& job) : job_(job) { job_.session_->enterInputWait(job_); }

ModuleSession::InputWait::~InputWait() { job_.session_->leaveInputWait(); }

// ---------------------------------------------------------------------------------------------
// Session

ModuleSession::ModuleSession(QObject* parent) : QObject(parent) {
    qRegisterMetaType<orv::LinkState>();
    ModuleSession* none = nullptr;
    g_session.compare_exchange_strong(none, this);
    thread_ = std::thread([this] { threadMain(); });
    canceller_ = std::thread([this] { cancellerMain(); });
}

ModuleSession::~ModuleSession() {
    shutdown();
    ModuleSession* self = this;
    g_session.compare_exchange_strong(self, nullptr);
}

ModuleSession* ModuleSession::instance() { return g_session.load(); }

bool ModuleSession::onSessionThread() { return t_onSessionThread; }

ModuleSession::Job* ModuleSession::currentJob() { return t_job; }

ModuleSession& session() {
    ModuleSession* s = ModuleSession::instance();
    assert(s);
    return *s;
}

ModuleSession::RequestId ModuleSession::enqueue(QObject* receiver, Options options,
                                                std::function<std::function<void()>(Job&)> run) {
    Request r{0, options, std::make_shared<const QPointer<QObject>>(receiver),
              std::make_shared<std::atomic<bool>>(false), std::move(run)};
    {
        std::lock_guard lock(mu_);
        if (stopping_) return 0;
        r.id = nextId_++;
        queue_.push_back(std::move(r));
        cv_.notify_one();
    }
    const bool wasIdle = pending_ == 0;
    ++pending_;
    if (options.flags & kJob) ++jobsPending_;
    if (options.flags & kUnstoppable) ++unstoppablePending_;
    if ((options.flags & kJob) && !(options.flags & kEndsOnClose)) ++askPending_;
    if (wasIdle) Q_EMIT busyChanged(true);
    return nextId_ - 1;  // nextId_ is written on this thread only
}

void ModuleSession::threadMain() {
    t_onSessionThread = true;
    for (;;) {
        Request r;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                queue_.clear();
                threadDone_ = true;
                break;
            }
            r = std::move(queue_.front());
            queue_.pop_front();
            running_ = true;
            runningOptions_ = r.options;
            runningId_ = r.id;
            runningCancel_ = r.cancel;
            doing_ = r.options.what ? r.options.what : "";
        }
        const unsigned flags = r.options.flags;
        if (flags & kJob) {
            const QString what = QString::fromUtf8(r.options.what ? r.options.what : "");
            deliver([this, what] { Q_EMIT jobStarted(what); });
        }
        Job job(this, r.id, r.receiver, r.cancel);
        std::function<void()> completion;
        t_job = &job;
        try {
            completion = r.run(job);
        } catch (...) {
            // A request that could not finish (host memory) reports nothing; the session goes on.
            completion = {};
        }
        t_job = nullptr;
        {
            std::lock_guard lock(mu_);
            running_ = false;
            runningId_ = 0;
            runningCancel_.reset();
            doing_.clear();
        }
        const LinkState link = job.link_;
        const bool noted = job.noted_;
        deliver([this, flags, link, noted, receiver = r.receiver, completion = std::move(completion)] {
            if (noted) setLinkState(link);
            if (completion && *receiver) completion();
            --pending_;
            if (flags & kUnstoppable) --unstoppablePending_;
            if ((flags & kJob) && !(flags & kEndsOnClose)) --askPending_;
            if (flags & kJob) {
                --jobsPending_;
                Q_EMIT jobFinished();
            }
            if (pending_ == 0) Q_EMIT busyChanged(false);
        });
    }
    std::lock_guard lock(mailMu_);
    mailCv_.notify_all();
}

void ModuleSession::deliver(std::function<void()> f) {
    {
        std::lock_guard lock(mailMu_);
        mail_.push_back(std::move(f));
        mailCv_.notify_all();
    }
    wake();
}

void ModuleSession::wake() {
    {
        std::lock_guard lock(mailMu_);
        if (wakePosted_) return;
        wakePosted_ = true;
    }
    QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
}

void ModuleSession::drain() {
    {
        std::lock_guard lock(mailMu_);
        wakePosted_ = false;
    }
    for (;;) {
        std::function<void()> f;
        {
            std::lock_guard lock(mailMu_);
            if (mail_.empty()) return;
            f = std::move(mail_.front());
            mail_.pop_front();
        }
        f();
    }
}

// With mu_ held: flags the running request and, in a finger wait of a request that may be stopped,
// has the canceller send the module's cancel.
void ModuleSession::cancelRunning() {
    runningCancel_->store(true);
    if (runningOptions_.flags & kUnstoppable) return;
    std::lock_guard c(cancelMu_);
    if (!inInputWait_) return;
    sendCancel_ = true;
    cancelCv_.notify_all();
}

void ModuleSession::cancel(RequestId id) {
    std::lock_guard lock(mu_);
    if (running_ && runningId_ == id) return cancelRunning();
    for (Request& r : queue_)
        if (r.id == id) r.cancel->store(true);
}

void ModuleSession::cancelJobs() {
    std::lock_guard lock(mu_);
    for (Request& r : queue_)
        if (r.options.flags & kJob) r.cancel->store(true);
    if (running_ && (runningOptions_.flags & kJob)) cancelRunning();
}

void ModuleSession::enterInputWait(Job& job) {
    std::lock_guard lock(cancelMu_);
    inInputWait_ = true;
    cancelsSent_ = 0;
    ++waitGeneration_;
    // Cancelled already: the cancel goes out as soon as the command does (see cancellerMain).
    sendCancel_ = job.cancelled();
    if (sendCancel_) cancelCv_.notify_all();
}

void ModuleSession::leaveInputWait() {
    int sent = 0;
    {
        std::lock_guard lock(cancelMu_);
        inInputWait_ = false;
        sendCancel_ = false;
        sent = cancelsSent_;
        cancelsSent_ = 0;
        cancelCv_.notify_all();
    }
    // The answers to the cancels sent are still on the line (the waiting command took its own).
    for (int i = 0; i < sent; ++i) {
        std::uint8_t packet[FPM_NETWORK_PACKET_SIZE];
        const int rc = FPM_GetProtocol() == FPM_PROTOCOL_NETWORK ? FPM_ReceiveNetworkPacket(packet, 1000)
                                                                 : FPM_ReceivePacket(packet, 1000);
        if (rc != 0) break;
    }
}

// The one overlap the library allows: FPM_Cancel(0) while the session thread waits for a finger.
// The lock is held while the cancel is written, so the wait cannot end and the next command start
// in the middle of it.
void ModuleSession::cancellerMain() {
    std::unique_lock lock(cancelMu_);
    for (;;) {
        cancelCv_.wait(lock, [this] { return cancellerStop_ || (sendCancel_ && inInputWait_); });
        if (cancellerStop_) return;
        const std::uint64_t generation = waitGeneration_;
        sendCancel_ = false;
        for (int sent = 0; sent < kCancelSends; ++sent) {
            if (FPM_Cancel(0) == 0) ++cancelsSent_;
            // Sent before the waiting command itself went out, the cancel finds nothing to stop:
            // while the same wait goes on, it is sent again.
            if (cancelCv_.wait_for(lock, kCancelResend,
                                   [&] { return cancellerStop_ || !inInputWait_ || waitGeneration_ != generation; }))
                break;
        }
    }
}

bool ModuleSession::busy() const { return pending_ > 0; }

bool ModuleSession::jobRunning() const { return jobsPending_ > 0; }

bool ModuleSession::unstoppableRunning() const { return unstoppablePending_ > 0; }

QString ModuleSession::runningWhat() const {
    std::lock_guard lock(mu_);
    if (running_) return QString::fromUtf8(runningOptions_.what ? runningOptions_.what : "");
    return {};
}

std::string ModuleSession::doing() const {
    std::lock_guard lock(mu_);
    return doing_;
}

void ModuleSession::setLinkState(LinkState state) {
    if (state == link_) return;
    link_ = state;
    Q_EMIT linkStateChanged(state);
}

bool ModuleSession::waitIdle(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    for (;;) {
        drain();
        if (pending_ == 0) return true;
        std::unique_lock lock(mailMu_);
        {
            std::lock_guard q(mu_);
            if (threadDone_) return pending_ == 0;
        }
        if (ms >= 0 && std::chrono::steady_clock::now() >= deadline) return false;
        mailCv_.wait_for(lock, std::chrono::milliseconds(20), [this] { return !mail_.empty(); });
    }
}

void ModuleSession::shutdown() {
    if (!thread_.joinable()) return;
    closing_ = true;
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
        queue_.clear();
        if (running_) cancelRunning();
        cv_.notify_all();
    }
    // The running request ends first (its reports are served here, its questions get no answer),
    // then the thread.
    for (;;) {
        drain();
        std::unique_lock lock(mailMu_);
        {
            std::lock_guard q(mu_);
            if (threadDone_) break;
        }
        mailCv_.wait_for(lock, std::chrono::milliseconds(20), [this] { return !mail_.empty(); });
    }
    thread_.join();
    drain();
    {
        std::lock_guard c(cancelMu_);
        cancellerStop_ = true;
        cancelCv_.notify_all();
    }
    canceller_.join();
}

}  // namespace orv
