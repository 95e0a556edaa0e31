// SPDX-License-Identifier: Apache-2.0
#include "jobs/module_actions.h"

namespace fpmjobs {
namespace {

// The network mode's value for the single protocol.
constexpr std::uint32_t kSingleProtocolMode = 0x30;

}  // namespace

int calibrateSensor() {
    const int rc = FPM_CalibrateSensor();
    // The calibration survives a power cycle only once saved; a refused save is not reported.
    if (rc == FPM_OK) FPM_Save();
    return rc;
}

int resetModule() { return FPM_Reset(); }

int powerOffModule() { return FPM_PowerOff(); }

int saveParameters() { return FPM_Save(); }

int fixProvisionalTemplates() { return FPM_FixProvisionalTemplate(); }

int readParameters(int n, const int* ids, std::uint32_t* values) { return FPM_GetMultiSysParameter(n, ids, values); }

int readParameter(int id, std::uint32_t& value) { return FPM_GetSysParameter(id, &value); }

int writeParameter(int id, std::uint32_t value) { return FPM_SetSysParameter(id, value); }

int scanImage(ImageRecord* record, const Progress& p) {
    p.waiting(true);
    const int rc = p.stop() ? FPM_ERR_CANCELED : FPM_ScanImage(record);
    p.waiting(false);
    return rc;
}

int readImage(ImageRecord* record) { return FPM_ReadImage(record); }

int networkProtocol(bool& network) {
    std::uint32_t mode = 0;
    const int rc = FPM_GetSysParameter(FPM_PARAM_NETWORK_MODE, &mode);
    network = rc == FPM_OK && mode != kSingleProtocolMode;
    return rc;
}

int receiveReport(bool network, int timeoutMs, ModuleReport& report) {
    std::uint8_t p[FPM_NETWORK_PACKET_SIZE];
    const int rc = network ? FPM_ReceiveNetworkPacket(p, timeoutMs) : FPM_ReceivePacket(p, timeoutMs);
    if (rc != FPM_OK) return rc;
    auto field = [&](int type) { return network ? FPM_GetNetworkPacketValue(type, p) : FPM_GetPacketValue(type, p); };
    report.command = field(FPM_FIELD_COMMAND);
    report.param = field(FPM_FIELD_PARAM);
    report.size = field(FPM_FIELD_SIZE);
    report.result = field(FPM_FIELD_FLAG);
    return FPM_OK;
}

}  // namespace fpmjobs
