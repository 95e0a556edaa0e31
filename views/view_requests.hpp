// SPDX-License-Identifier: Apache-2.0
// ViewRequests: the module requests of one view or dialog, as its controls show them. While one runs,
// the controls that would start another are disabled; the button that started a long one stays
// enabled, reads "Cancel" and stops it (so does Escape on the view). When it ends, every control gets
// back the state it had before, and the focus goes back where it was.
//
// The settings views (system parameters, I/O, GPIO, Wiegand) name their Refresh button as the one that
// cancels their readings (it reads "&Cancel" meanwhile) and submit by kind: submit(Kind::Reading, ...)
// is such a reading, submit(Kind::Writing, ...) a short request; hold()/end() keep the controls off while
// something outside the session (a file dialog) belongs to the view's request.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <initializer_list>
#include <utility>
#include <vector>

#include "app/session.hpp"
#include "jobs/module_settings.h"

namespace orv {

// How a procedure of jobs/module_settings sees the request it runs in: its stop and its progress.
inline fpmjobs::Steps job_steps(ModuleSession::Job& job) {
    return {[&job] { return job.cancelled(); }, [&job](int percent) { job.progress(percent); }};
}

class ViewRequests : public QObject {
public:
    enum class Kind { Reading, Writing };

    // The controls of `host` (by number) that start requests; `refresh` (one of them, 0: none) is the
    // button that cancels a Kind::Reading request and reads "&Cancel" while it runs.
    ViewRequests(QWidget* host, std::initializer_list<int> controls, int refresh = 0);

    // Submits `work` for `host`: disables the controls until `done` has run (on the window thread,
    // with the controls back as they were, so that `done` may start the next request). A non-zero
    // `cancelButton` makes it a long job that the button (and Escape) cancels.
    template <class Work, class Done>
    ModuleSession::RequestId run(Work work, Done done, ModuleSession::Options options = {}, int cancelButton = 0) {
        begin(cancelButton);
        const auto id = session().submit(
            host_, std::move(work),
            [this, done = std::move(done)](auto&&... r) mutable {
                finished();
                done(std::forward<decltype(r)>(r)...);
            },
            options);
        running_.push_back(id);
        return id;
    }
    // The same by kind: a reading is cancelled by the Refresh button.
    template <class Work, class Done>
    ModuleSession::RequestId submit(Kind kind, Work work, Done done, ModuleSession::Options options = {}) {
        return run(std::move(work), std::move(done), options, kind == Kind::Reading ? refresh_ : 0);
    }
    // Holds the controls off while something outside the session (a file dialog) belongs to the
    // view's request; end() gives them back (once every hold and request has ended).
    void hold(Kind = Kind::Writing) { begin(0); }
    void end() { release(); }

    // Whether a request of the view runs or waits (or a hold lasts); whether a cancellable one does.
    bool busy() const { return depth_ > 0; }
    bool reading() const { return cancelButton_ != 0; }
    // Cancels the view's requests; true when there was one.
    bool cancel();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void begin(int cancelButton);
    void finished();  // a request's result has come
    void release();

    QWidget* host_;
    std::vector<int> controls_;
    int refresh_;
    std::vector<std::pair<QPointer<QWidget>, bool>> saved_;  // the states before the first request
    QPointer<QWidget> focus_;                                // the focus before the first request
    std::vector<ModuleSession::RequestId> running_;
    int depth_ = 0;
    int cancelButton_ = 0;
    QString cancelText_;  // the text the cancel button had
};

}  // namespace orv
