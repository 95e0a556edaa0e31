// SPDX-License-Identifier: Apache-2.0
// A silent module for the views' tests: the simulator's module switched off, the library's answer
// time-out shortened on the session thread, and a count of how often the window thread served a
// timer while the session was busy.
#pragma once

#include <QTimer>

#include "app/session.hpp"
#include "fpm/fpm.h"
#include "gui_fixture.hpp"

namespace orvtest {

// Switches the module off and lets the library wait `ms` for each answer (also for a finger or a
// card). With `afresh` the
// parameter cache is emptied too, so that every parameter is asked of the module.
inline void silenceModule(Bench& b, int ms, bool afresh = false) {
    b.sim().power_off(0);
    b.call([ms, afresh] {
        FPM_SetGenericCommandTimeout(ms);
        FPM_SetInputCommandTimeout(ms);
        if (afresh) FPM_InitSysParameter();
        return 0;
    });
}

// Counts the turns of a 10 ms timer of the window thread while the session is busy.
class BusyTicks {
public:
    BusyTicks() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (orv::session().busy()) ++ticks_;
        });
        timer_.start(10);
    }
    int count() const { return ticks_; }

private:
    QTimer timer_;
    int ticks_ = 0;
};

}  // namespace orvtest
