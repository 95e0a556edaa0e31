// SPDX-License-Identifier: Apache-2.0
// The module requests of a settings view (system parameters, I/O, GPIO, Wiegand). Every one goes
// through the module session; while one runs, the view's buttons that would start another are off,
// and while it reads, the Refresh button is its Cancel.
#pragma once

#include <QPushButton>
#include <QString>

#include <utility>
#include <vector>

#include "app/dialog.hpp"
#include "app/session.hpp"
#include "jobs/module_settings.h"

namespace orv {

// How a procedure of jobs/module_settings sees the request it runs in: its stop and its progress.
inline fpmjobs::Steps job_steps(ModuleSession::Job& job) {
    return {[&job] { return job.cancelled(); }, [&job](int percent) { job.progress(percent); }};
}

class SettingsRequests {
public:
    enum class Kind { Idle, Reading, Writing };

    // `buttons`: what starts a request (Refresh among them); `refresh`: the Refresh button (0: none).
    SettingsRequests(QWidget* view, std::vector<int> buttons, int refresh)
        : view_(view), buttons_(std::move(buttons)), refresh_(refresh) {}

    bool busy() const { return kind_ != Kind::Idle; }
    bool reading() const { return kind_ == Kind::Reading; }

    // Submits `work` to the session; `done` runs on the window thread when it ended, with the
    // buttons back as they were once no other request of the view waits (so that `done` may start
    // the next request).
    template <class Work, class Done>
    void submit(Kind kind, Work work, Done done, RequestOptions options) {
        hold(kind);
        id_ = session().submit(view_, std::move(work), [this, done = std::move(done)](auto&&... r) mutable {
            end();
            done(std::forward<decltype(r)>(r)...);
        }, options);
    }
    // Holds the buttons off while something outside the session (a file dialog) belongs to the
    // view's request; end() gives them back (once every hold has ended).
    void hold(Kind kind = Kind::Writing) {
        ++open_;
        setKind(kind);
    }
    void end() {
        if (open_ > 0 && --open_ == 0) setKind(Kind::Idle);
    }

    // Asks the running request to stop (at its next boundary).
    void cancel() {
        if (busy()) session().cancel(id_);
    }

private:
    // The buttons the view had on get back their state; those it had off stay off.
    void setKind(Kind kind) {
        kind_ = kind;
        if (kind == Kind::Idle) {
            for (int id : off_) enable(view_, id, true);
            off_.clear();
        } else {
            for (int id : buttons_) {
                QWidget* w = control(view_, id);
                const bool keep = refresh_ > 0 && id == refresh_ && kind == Kind::Reading;
                if (!w || keep) continue;
                if (w->isEnabled()) {
                    off_.push_back(id);
                    w->setEnabled(false);
                }
            }
            if (kind == Kind::Reading && refresh_ > 0) enable(view_, refresh_, true);
        }
        if (auto* refresh = refresh_ > 0 ? ctl<QPushButton>(view_, refresh_) : nullptr)
            refresh->setText(kind == Kind::Reading ? QStringLiteral("&Cancel") : QStringLiteral("&Refresh"));
    }

    QWidget* view_;
    std::vector<int> buttons_;
    int refresh_;
    Kind kind_ = Kind::Idle;
    int open_ = 0;  // requests and holds not ended
    std::vector<int> off_;
    ModuleSession::RequestId id_ = 0;
};

}  // namespace orv
