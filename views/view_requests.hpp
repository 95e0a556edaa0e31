// SPDX-License-Identifier: Apache-2.0
// ViewRequests: the module requests of one view or dialog, as its controls show them. While one runs,
// the controls that would start another are disabled; the button that started a long one stays
// enabled, reads "Cancel" and stops it (so does Escape on the view). When it ends, every control gets
// back the state it had before, and the focus goes back where it was.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <initializer_list>
#include <utility>
#include <vector>

#include "app/session.hpp"

namespace orv {

class ViewRequests : public QObject {
public:
    // The controls of `host` (by number) that start requests.
    ViewRequests(QWidget* host, std::initializer_list<int> controls);

    // Submits `work` for `host`: disables the controls until `done` has run (on the window thread,
    // with the controls back as they were). A non-zero `cancelButton` makes it a long job that the
    // button (and Escape) cancels.
    template <class Work, class Done>
    ModuleSession::RequestId run(Work work, Done done, ModuleSession::Options options = {}, int cancelButton = 0) {
        begin(cancelButton);
        const auto id = session().submit(host_, std::move(work),
                                         [this, done = std::move(done)](auto&&... r) mutable {
                                             end();
                                             done(std::forward<decltype(r)>(r)...);
                                         },
                                         options);
        running_.push_back(id);
        return id;
    }

    // Whether a request of the view runs or waits.
    bool busy() const { return depth_ > 0; }
    // Cancels the view's requests; true when there was one.
    bool cancel();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void begin(int cancelButton);
    void end();

    QWidget* host_;
    std::vector<int> controls_;
    std::vector<std::pair<QPointer<QWidget>, bool>> saved_;  // the states before the first request
    QPointer<QWidget> focus_;  // the focus before the first request
    std::vector<ModuleSession::RequestId> running_;
    int depth_ = 0;
    int cancelButton_ = 0;
    QString cancelText_;  // the text the cancel button had
};

}  // namespace orv
