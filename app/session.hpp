// SPDX-License-Identifier: Apache-2.0
// ModuleSession: the one owner of the module link in the windowed tool.
//
// The library has one link per process and takes no locks, so the windowed tool makes every call
// that talks to the module on one thread, the session's. Windows never call such an FPM_ function
// themselves: they submit a request (a callable that runs on the session thread and returns a plain
// value) and get the value back on the window thread, in a callback bound to a receiver object.
//
//  - Requests run one at a time, in the order they were submitted; one never starts while another
//    runs, so their packets never interleave on the wire.
//  - A request reports on the window thread while it runs, without waiting: job.post(f) queues f,
//    job.progress(p) moves the frame's bar (only the newest position is shown). job.ask(f) runs f on
//    the window thread and waits for it (an operator's answer in the middle of a job); the session
//    thread waits, never the window thread.
//  - Cancel: cancel(id) or cancelJobs() sets the request's flag (job.cancelled()), which a procedure
//    checks at its own boundaries (between users, blocks, parameters). While the request has marked a
//    finger or card wait (ModuleSession::InputWait), the session also sends the module's cancel
//    command from a helper thread of its own (the one overlap the library allows), so the wait ends
//    at once, and drops the cancel's own answer afterwards.
//  - Link state: every return code a request notes (job.note(rc); an int result is noted by itself)
//    moves the state: -3 to -6 (serial) and -301 to -307 (TCP) give "No answer" or "Disconnected",
//    the next successful exchange gives "Connected". linkStateChanged() tells the window thread at once
//    after the request that changed it.
//  - Hand-over: results and reports pass through a mailbox guarded by a std::mutex; the Qt event is
//    only the wake-up that makes the window thread empty it. What a request wrote before it ended is
//    therefore visible to the callback (also to ThreadSanitizer, which cannot see Qt's own queues).
//  - Receivers: a callback (done, post, ask) runs only while its receiver lives; a request whose
//    receiver is gone still runs (the module is left in a known state) and its result is dropped.
//    The work itself must not touch widgets or their members: capture plain values, or copy them in
//    a job.ask(). Code deep inside a request finds it with currentJob(); on_ui() and later_ui()
//    (app/dialog.hpp) called from a request go through the same mailbox.
//  - Jobs (kJob) bracket themselves with jobStarted()/jobFinished(); closing the main window asks
//    before stopping one (kEndsOnClose: not asked, simply ended) and refuses while a kUnstoppable
//    one runs.
//
// Usage (a view that reads a parameter when shown and writes it when the operator picks a choice):
//
//     ModuleSession& s = session();
//     s.submit(this, [] {
//         std::uint32_t v = 0;
//         const int rc = FPM_GetSysParameter(FPM_PARAM_IMAGE_FORMAT, &v);   // on the session thread
//         return ParamRead{rc, v};
//     }, [this](ParamRead r) {                                              // on the window thread
//         if (r.rc == 0) combo->setCurrentIndex(int(r.value) - 0x30);
//     }, {"reading the image format"});
//     // ParamRead carries no link code of its own: the work notes it by calling job.note(rc) if it
//     // takes a Job& (see below), or returns the int itself as here:
//     s.submit(this, [index] { return FPM_SetSysParameter(FPM_PARAM_IMAGE_FORMAT, 0x30 + index); },
//              [this](int rc) { if (rc) showError(rc); });
//
//     // A long job: progress, reports, cancel at user boundaries, a finger wait the module cancels.
//     const auto id = s.submit(this, [](ModuleSession::Job& job) {
//         for (std::uint32_t u : users) {
//             if (job.cancelled()) return FPM_ERR_CANCELED;
//             job.note(FPM_DeleteOneUser(u));
//             job.progress(...);
//         }
//         ModuleSession::InputWait wait(job);       // cancel() now also cancels on the module
//         return FPM_Identify(...);
//     }, [this](int rc) { ... }, {"deleting users", ModuleSession::kJob});
//     ...
//     s.cancel(id);                                   // from the window thread, e.g. a Cancel button
#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace orv {

// What the link does, as the status bar's first link pane shows it.
enum class LinkState {
    Unknown,       // nothing exchanged since the link was opened (or never opened)
    Connected,     // the last exchange succeeded
    NoAnswer,      // the module did not answer (read time-outs: -5, -6, -304, -305)
    Disconnected,  // the link is gone (write failures, port or socket errors: -3, -4, -301 to -303, -306, -307)
};

// The state a return code leaves the link in: a link failure gives NoAnswer or Disconnected, a
// success or any answer of the module (its own result codes) gives Connected; other codes
// (invalid arguments, files, host memory) leave `current` as it is.
LinkState link_state_after(int rc, LinkState current);
// Whether `rc` is one of the link failures (-3 to -6, -301 to -307).
bool is_link_failure(int rc);

// What a request is and how it may be stopped (see ModuleSession::Flag).
struct RequestOptions {
    // What the request does, in the operator's words ("reading the user list"); the event-loop
    // watchdog and the close question name it.
    const char* what = "";
    unsigned flags = 0;
};

class ModuleSession : public QObject {
    Q_OBJECT
public:
    using RequestId = std::uint64_t;

    // Request flags.
    enum Flag : unsigned {
        kShort = 0,
        // An operator's job (enrol, identify, database, template, log, configuration, image, upgrade):
        // jobStarted()/jobFinished() bracket it, so that windows disable what would start another one
        // and the frame asks before closing.
        kJob = 1u << 0,
        // A job that must not be stopped half way (writing firmware): closing the window is refused
        // while it runs, and cancel() sets the flag only (the procedure decides what it can stop).
        kUnstoppable = 1u << 1,
        // A job that closing the window simply ends, without asking (a listening mode that stops when
        // its window goes).
        kEndsOnClose = 1u << 2,
    };

    using Options = RequestOptions;

    // The running request, as its work sees it (session thread).
    class Job {
    public:
        // Whether the window thread asked this request (or all jobs) to stop.
        bool cancelled() const { return cancel_->load(); }
        // Notes a library return code for the link state; returns `rc`.
        int note(int rc);
        // Moves the frame's progress bar to `percent` (0 to 100) without waiting.
        void progress(int percent);
        // Queues `f` for the window thread (runs while the receiver lives); does not wait.
        void post(std::function<void()> f);
        // Runs `f` on the window thread and waits until it has run. Returns false (without running it)
        // when the receiver is gone or the session is being shut down.
        bool ask(std::function<void()> f);
        RequestId id() const { return id_; }

    private:
        friend class ModuleSession;
        using Receiver = std::shared_ptr<const QPointer<QObject>>;
        Job(ModuleSession* s, RequestId id, Receiver receiver, std::shared_ptr<std::atomic<bool>> cancel)
            : session_(s), id_(id), receiver_(std::move(receiver)), cancel_(std::move(cancel)) {}
        ModuleSession* session_;
        RequestId id_;
        Receiver receiver_;  // made and read on the window thread only (in the mailbox's closures)
        std::shared_ptr<std::atomic<bool>> cancel_;
        LinkState link_ = LinkState::Unknown;
        bool noted_ = false;
    };

    // Marks a finger or card wait inside a request: while it lives, cancel() of this request also
    // sends the module's cancel command (FPM_Cancel(0)) from the session's canceller thread. When a
    // cancel went out, its own answer (which follows the waiting command's) is read and dropped as
    // the wait ends, so that the next command reads only its own answer.
    class InputWait {
    public:
        explicit InputWait(Job& job);
        ~InputWait();
        InputWait(const InputWait&) = delete;
        InputWait& operator=(const InputWait&) = delete;

    private:
        Job& job_;
    };

    explicit ModuleSession(QObject* parent = nullptr);
    // Cancels what runs, drops what waits and ends the threads (see shutdown()).
    ~ModuleSession() override;

    // The session of the application (made by COrvantaApp); nullptr when there is none.
    static ModuleSession* instance();
    // Whether the calling thread is the session thread.
    static bool onSessionThread();
    // The request that runs on the calling thread (the session thread), else nullptr: for code deep
    // inside a request that reports without being handed its Job.
    static Job* currentJob();

    // Submits `work` (callable as R(Job&) or R()) to run on the session thread after every request
    // submitted before it; then `done(R)` runs on the window thread while `receiver` lives. An int
    // result is noted as a return code. Returns the request's id. Window thread only.
    template <class Work, class Done>
    requires(!std::is_same_v<std::decay_t<Done>, RequestOptions>) RequestId
        submit(QObject* receiver, Work work, Done done, Options options = {});
    // The same without a callback.
    template <class Work>
    RequestId submit(QObject* receiver, Work work, Options options = {}) {
        return submit(
            receiver, std::move(work), [](auto&&...) {}, options);
    }

    // Asks request `id` to stop (a waiting one starts with its flag set). Window thread.
    void cancel(RequestId id);
    // Asks every job (kJob) that runs or waits to stop.
    void cancelJobs();

    // Whether a request runs or waits; whether a job (kJob) does; whether the running job is
    // kUnstoppable. What the running request does ("" when none). Window thread.
    bool busy() const;
    bool jobRunning() const;
    bool unstoppableRunning() const;
    // Whether a job runs or waits that closing the window must ask about (kJob without kEndsOnClose).
    bool jobsToAskAbout() const { return askPending_ > 0; }
    QString runningWhat() const;
    // What the session thread is doing right now, for the watchdog (any thread).
    std::string doing() const;

    // Serves the mailbox until nothing runs or waits, or `ms` passed (-1: no limit). Returns whether
    // the session is idle. For shutting down and for tests; windows use the callbacks.
    bool waitIdle(int ms = -1);
    // Cancels every request, waits for the running one to end (serving its reports) and ends the
    // threads. Later submissions are dropped. Idempotent.
    void shutdown();

    LinkState linkState() const { return link_; }
    // Sets the state from the window thread (a connect that failed before any exchange, a closed link).
    void setLinkState(LinkState state);

Q_SIGNALS:
    // All on the window thread.
    void linkStateChanged(orv::LinkState state);
    void progress(int percent);
    void jobStarted(const QString& what);
    void jobFinished();
    void busyChanged(bool busy);

private:
    struct Request {
        RequestId id;
        Options options;
        Job::Receiver receiver;
        std::shared_ptr<std::atomic<bool>> cancel;
        std::function<std::function<void()>(Job&)> run;  // returns the completion for the window thread
    };

    RequestId enqueue(QObject* receiver, Options options, std::function<std::function<void()>(Job&)> run);
    void threadMain();
    void cancellerMain();
    // Session thread: hands a closure to the window thread and wakes it.
    void deliver(std::function<void()> f);
    void wake();
    Q_INVOKABLE void drain();  // window thread
    void cancelRunning();
    void enterInputWait(Job& job);
    void leaveInputWait();

    // Queue and state shared by the threads.
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Request> queue_;
    bool running_ = false;  // a request runs on the session thread
    Options runningOptions_{};
    RequestId runningId_ = 0;
    std::shared_ptr<std::atomic<bool>> runningCancel_;
    bool stopping_ = false;
    RequestId nextId_ = 1;
    std::string doing_;

    // Finger waits and the canceller.
    std::mutex cancelMu_;
    std::condition_variable cancelCv_;
    bool inInputWait_ = false;
    int cancelsSent_ = 0;               // in the current input wait
    std::uint64_t waitGeneration_ = 0;  // counts the input waits, so that a resend stays in its own
    bool sendCancel_ = false;
    bool cancellerStop_ = false;

    // The mailbox for the window thread.
    std::mutex mailMu_;
    std::deque<std::function<void()>> mail_;
    bool wakePosted_ = false;
    bool progressQueued_ = false;
    std::atomic<int> progress_{-1};

    // Window-thread state.
    LinkState link_ = LinkState::Unknown;
    int pending_ = 0;  // submitted and not yet completed (window thread's count)
    int jobsPending_ = 0;
    int unstoppablePending_ = 0;
    int askPending_ = 0;
    bool closing_ = false;  // shutdown() has begun: ask() runs nothing more

    // The mailbox's wake-up for waitIdle() (which serves it without the event loop).
    std::condition_variable mailCv_;
    bool threadDone_ = false;

    std::thread thread_;
    std::thread canceller_;
};

// The application's session (COrvantaApp makes it before any window). Window thread.
ModuleSession& session();

// ---------------------------------------------------------------------------------------------

template <class Work, class Done>
requires(!std::is_same_v<std::decay_t<Done>, RequestOptions>)
    ModuleSession::RequestId ModuleSession::submit(QObject* receiver, Work work, Done done, Options options) {
    constexpr bool takesJob = std::is_invocable_v<Work&, Job&>;
    using R = std::conditional_t<takesJob, std::invoke_result<Work&, Job&>, std::invoke_result<Work&>>;
    using Result = typename R::type;
    return enqueue(receiver, options,
                   [work = std::move(work), done = std::move(done)](Job& job) mutable -> std::function<void()> {
                       if constexpr (std::is_void_v<Result>) {
                           if constexpr (takesJob) work(job);
                           else work();
                           return [done = std::move(done)]() mutable { done(); };
                       } else {
                           Result r = [&] {
                               if constexpr (takesJob) return work(job);
                               else return work();
                           }();
                           if constexpr (std::is_same_v<Result, int>) job.note(r);
                           return [done = std::move(done), r = std::move(r)]() mutable { done(std::move(r)); };
                       }
                   });
}

}  // namespace orv

Q_DECLARE_METATYPE(orv::LinkState)
