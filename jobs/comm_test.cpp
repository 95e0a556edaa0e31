// SPDX-License-Identifier: Apache-2.0
#include "jobs/comm_test.h"

#include <algorithm>

#include "fpm/fpm.h"

namespace fpmjobs {

// Builds n equal bytes followed by their sum in four bytes, lowest first. For t = 3 and n = 100
// that is a hundred 3s, then 300 as 2C 01 00 00.
std::vector<std::uint8_t> echoBlock(int t, int n) {
    n = std::clamp(n, 0, kMaxEchoData);
    // The fill changes from one try to the next and wraps at 255: try 254 sends 254, try 255 sends
    // 0, try 256 sends 1.
    const auto fill = static_cast<std::uint8_t>(t % 255);
    std::vector<std::uint8_t> b(static_cast<std::size_t>(n) + 4, fill);
    const std::uint32_t sum = static_cast<std::uint32_t>(n) * fill;
    for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(n + i)] = static_cast<std::uint8_t>(sum >> (8 * i));
    return b;
}

// The call can succeed while the module's answer carries an error flag, so both are checked. Any
// flag other than these two counts as a good echo.
bool echoFailed(const EchoOutcome& o) {
    return o.rc != 0 || o.flag == FPM_RESULT_TRY_AGAIN || o.flag == FPM_RESULT_DATA_ERROR;
}

EchoOutcome echoTry(int t, int n) {
    EchoOutcome o;
    if (n <= 0) {
        o.rc = FPM_Command(kEchoCommand, &o.param, &o.size, &o.flag);
        return o;
    }
    const std::vector<std::uint8_t> data = echoBlock(t, n);
    // The size covers the four sum bytes too: n = 100 gives 104.
    o.size = static_cast<std::uint32_t>(data.size());
    o.rc = FPM_CommandSendDataEx(kEchoCommand, &o.param, &o.size, &o.flag, data.data(), static_cast<int>(data.size()),
                                 nullptr, 0);
    return o;
}

CommTestLink beginCommTest(bool open, const LinkSettings& s) {
    CommTestLink link;
    // These three are read before anything below changes them, since endCommTest() restores the
    // library from them.
    link.protocol = FPM_GetProtocol();
    link.moduleId = FPM_GetModuleID();
    link.genericTimeout = FPM_GetGenericCommandTimeout();
    if (open) {
        closeLink();
        link.openRc = s.tcp() ? FPM_InitSocket(s.address.c_str(), s.tcpPort, s.ascii ? 1 : 0)
                              : FPM_InitCommPort(s.port.c_str(), s.baudRate, s.ascii ? 1 : 0);
        // Only a link opened here is closed by endCommTest(); one that was already in use stays
        // open.
        link.ownLink = link.openRc == 0;
        // The test speaks as the settings say (endCommTest() gives the library its protocol back).
        FPM_SetProtocol(s.protocol, s.moduleId);
        if (link.ownLink) {
            const LinkTiming t = linkTiming(s);
            FPM_SetNetworkDelay(t.networkDelay);
            FPM_SetDefaultPacketSize(t.packetSize);
        }
    }
    // Read after the settings were applied, so it is the protocol the tries will really use,
    // whether or not a link was opened here.
    link.linkProtocol = FPM_GetProtocol();
    FPM_SetGenericCommandTimeout(kCommTestTimeout);
    return link;
}

CommTestCount runCommTest(const CommTestLink& link, int tries, int packetSize, std::uint16_t readerId,
                          const std::function<void(int, const EchoOutcome&)>& tried,
                          const std::function<bool()>& stop) {
    // The reader's ID matters only in network protocol; otherwise the protocol stays as it is.
    if (link.linkProtocol == FPM_PROTOCOL_NETWORK) FPM_SetProtocol(FPM_PROTOCOL_NETWORK, readerId);
    CommTestCount count;
    for (int t = 1; t <= tries; ++t) {
        const EchoOutcome o = echoTry(t, packetSize);
        if (tried) tried(t, o);
        ++count.tries;
        count.errors += echoFailed(o) ? 1 : 0;
        // A stop ends the test after the try in progress.
        if (stop && stop()) break;
    }
    return count;
}

void endCommTest(const CommTestLink& link) {
    FPM_SetProtocol(link.protocol, link.moduleId);
    FPM_SetGenericCommandTimeout(link.genericTimeout);
    if (link.ownLink) closeLink();
}

}  // namespace fpmjobs
