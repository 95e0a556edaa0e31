// SPDX-License-Identifier: Apache-2.0
// What a library callback (a plain function pointer) was given, whichever thread called it.
#pragma once

#include <mutex>
#include <vector>

namespace fpmtest {

// record is the callback: it keeps Report{args...} and returns 0 (go on). take() hands over what was
// recorded since the last take(). Each Tag is a recorder of its own; a recorder is usually its own tag:
//     class ScanReports : public CallbackRecorder<ScanReports, int, int> {};
//     FPM_SetScanCallback(ScanReports::record);  ...  EXPECT_EQ(expected, ScanReports::take());
template <class Tag, class Report, class... Args>
class CallbackRecorder {
public:
    static int record(Args... args) {
        std::lock_guard lock(state().mutex);
        state().reports.push_back(Report{args...});
        return 0;
    }
    static std::vector<Report> take() {
        std::lock_guard lock(state().mutex);
        std::vector<Report> out;
        out.swap(state().reports);
        return out;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<Report> reports;
    };
    static State& state() {
        static State s;
        return s;
    }
};

}  // namespace fpmtest
