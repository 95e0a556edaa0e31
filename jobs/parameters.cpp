// SPDX-License-Identifier: Apache-2.0
#include "jobs/parameters.h"

namespace fpmjobs {

const ParameterSpec* findParameter(int id) {
    for (const ParameterSpec& p : kKnownParameters)
        if (p.id == id) return &p;
    return nullptr;
}

ParameterValues readParameters(const std::vector<int>& ids, bool afresh, const Steps& steps) {
    // The cache belongs to the link: emptying it sends nothing.
    if (afresh) FPM_InitSysParameter();
    ParameterValues r;
    r.values.assign(ids.size(), 0);
    r.rc = readSystemParameters(ids.data(), static_cast<int>(ids.size()), r.values.data(), steps);
    return r;
}

ParameterValues readSystemViewParameters(bool afresh, const Steps& steps) {
    return readParameters({kSystemViewParameters.begin(), kSystemViewParameters.end()}, afresh, steps);
}

ParameterListWrite writeParameters(const std::vector<ParameterWrite>& entries, bool andSave, const Steps& steps) {
    ParameterListWrite w;
    w.write = writeSystemParameters(entries, FPM_PARAM_BAUDRATE, steps);
    if (andSave && w.write.rc == 0) w.saveRc = saveSettings();
    return w;
}

HostLink hostLink() { return {FPM_GetProtocol(), FPM_GetModuleID()}; }

}  // namespace fpmjobs
