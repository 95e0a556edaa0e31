// SPDX-License-Identifier: Apache-2.0
#include "app/packet_tap.hpp"

#include <atomic>

namespace orv {
namespace {

std::atomic<FPM_PacketCallback> g_traceSend{nullptr};
std::atomic<FPM_PacketCallback> g_traceReceive{nullptr};
std::atomic<FPM_PacketCallback> g_watch{nullptr};

int on_send(const std::uint8_t* packet) {
    if (FPM_PacketCallback w = g_watch.load()) w(packet);
    if (FPM_PacketCallback t = g_traceSend.load()) t(packet);
    return 0;
}

int on_receive(const std::uint8_t* packet) {
    if (FPM_PacketCallback t = g_traceReceive.load()) t(packet);
    return 0;
}

void install() {
    const bool sending = g_watch.load() || g_traceSend.load();
    FPM_SetSendPacketCallback(sending ? on_send : nullptr);
    FPM_SetReceivePacketCallback(g_traceReceive.load() ? on_receive : nullptr);
}

}  // namespace

void set_trace_observers(FPM_PacketCallback send, FPM_PacketCallback receive) {
    g_traceSend.store(send);
    g_traceReceive.store(receive);
    install();
}

void set_send_watch(FPM_PacketCallback send) {
    g_watch.store(send);
    install();
}

}  // namespace orv
