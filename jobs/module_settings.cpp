#include "jobs/module_settings.h"

namespace fpmjobs {

int readSystemParameters(const int* ids, int count, std::uint32_t* values, const Steps& steps) {
    for (int i = 0; i < count; ++i) {
        if (steps.stop()) return FPM_ERR_CANCELED;
        const int rc = FPM_GetSysParameter(ids[i], &values[i]);
        if (rc == FPM_ERR_NOT_FOUND) values[i] = FPM_PARAM_UNSUPPORTED;
        // A stop asked while the module kept silent ends the read as stopped, not as failed.
        else if (rc != 0) return steps.stop() ? FPM_ERR_CANCELED : rc;
        steps.at(i + 1, count);
    }
    return 0;
}

ParameterWriteResult writeSystemParameters(const std::vector<ParameterWrite>& entries, int watchedId,
                                           const Steps& steps) {
    ParameterWriteResult r;
    r.written.assign(entries.size(), false);
    const int total = static_cast<int>(entries.size());
    for (int i = 0; i < total; ++i) {
        if (steps.stop()) {
            r.rc = FPM_ERR_CANCELED;
            return r;
        }
        const ParameterWrite& e = entries[static_cast<std::size_t>(i)];
        if (watchedId != 0 && e.id == watchedId) {
            std::uint32_t cached = 0;
            FPM_GetSysParameter(e.id, &cached);
            r.watchedChanged = cached != e.value;
        }
        const int rc = FPM_SetSysParameter(e.id, e.value);
        if (rc != 0 && rc != FPM_ERR_NOT_FOUND) {
            r.rc = rc;
            return r;
        }
        r.written[static_cast<std::size_t>(i)] = rc == 0;
        steps.at(i + 1, total);
    }
    return r;
}

}  // namespace fpmjobs
