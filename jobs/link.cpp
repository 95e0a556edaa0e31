// SPDX-License-Identifier: Apache-2.0
#include "jobs/link.h"

#include "fpm/fpm.h"

namespace fpmjobs {
namespace {

// The search's progress callback for FPM_SearchModule (which passes no context): the running
// search's `trying`, on the thread that runs it.
thread_local const std::function<bool(const char*, int)>* t_trying = nullptr;

int on_search_rate(const char* port, int baud) {
    return t_trying && *t_trying && (*t_trying)(port ? port : "", baud) ? 1 : 0;
}

}  // namespace

LinkTiming linkTiming(const LinkSettings& s) {
    if (s.tcp() && s.useBeacon) return {80, 3000, 256};
    return {40, 2500, 4096};
}

void closeLink() {
    FPM_CloseCommPort();
    FPM_CloseSocket();
}

ConnectOutcome connectModule(const LinkSettings& s) {
    ConnectOutcome out;
    closeLink();
    const int opened = s.tcp() ? FPM_InitSocket(s.address.c_str(), s.tcpPort, s.ascii ? 1 : 0)
                               : FPM_InitCommPort(s.port.c_str(), s.baudRate, s.ascii ? 1 : 0);
    if (opened != 0) {
        closeLink();
        out.rc = opened;
        out.failure = ConnectFailure::Open;
        return out;
    }
    const LinkTiming t = linkTiming(s);
    FPM_SetNetworkDelay(t.networkDelay);
    FPM_SetGenericCommandTimeout(t.genericTimeout);
    FPM_SetDefaultPacketSize(t.packetSize);
    FPM_SetProtocol(s.protocol, s.moduleId);
    FPM_Reconnect();

    std::uint32_t param = 0, size = 0;
    std::uint8_t flag = 0;
    if (const int rc = FPM_Command(FPM_CMD_CHECK_SYSTEM, &param, &size, &flag); rc != 0) {
        closeLink();
        out.rc = rc;
        out.failure = ConnectFailure::NoAnswer;
        return out;
    }
    FPM_GetModuleInfo(&out.moduleType, &out.version, &out.sensorType);
    return out;
}

SearchOutcome searchModule(const LinkSettings& s, const std::function<bool(const char*, int)>& trying,
                           const std::function<bool()>& cancelled) {
    SearchOutcome out;
    int network = 0;
    if (s.tcp()) {
        out.rc = FPM_SearchModuleBySocket(s.address.c_str(), s.tcpPort, &out.asciiMode, &network, &out.moduleId);
    } else {
        t_trying = &trying;
        out.rc = FPM_SearchModule(s.port.c_str(), &out.baud, &out.asciiMode, &network, &out.moduleId, on_search_rate);
        t_trying = nullptr;
    }
    // A cancel that came while the last attempt ran counts too: the link is not left open for it.
    if (out.rc == 0 && cancelled && cancelled()) out.rc = FPM_ERR_CANCELED;
    if (out.rc != 0) {
        if (s.tcp()) FPM_CloseSocket();
        else FPM_CloseCommPort();
        return out;
    }
    out.protocol = network ? FPM_PROTOCOL_NETWORK : FPM_PROTOCOL_SINGLE;
    return out;
}

}  // namespace fpmjobs
