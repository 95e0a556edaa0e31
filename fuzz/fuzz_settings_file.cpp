// SPDX-License-Identifier: Apache-2.0
// The windowed tool's settings file (the connection settings in an INI file) over damaged files: every
// value is read without a crash, and the address and baud texts the tool shows convert as documented.
#include <QString>

#include "app/settings.hpp"
#include "fuzz_support.hpp"

using namespace fpmfuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputFile file("orvanta.conf", data, size);
    const orv::SettingsStore store(QString::fromLocal8Bit(file.path()));
    const orv::ConnectionSettings c = store.load();
    check(c.useBeacon == 0 || c.useBeacon == 1, "beacon flag", c.useBeacon);
    // The address shown goes back to the same number.
    const QString shown = orv::ip_to_text(c.ipAddress);
    int back = 0;
    check(orv::ip_from_text(shown, &back) && back == c.ipAddress, "address round trip", c.ipAddress);
    check(orv::baud_from_text(c.baudrate) >= 0, "baud text", orv::baud_from_text(c.baudrate));
    int ip = 0;
    (void)orv::ip_from_text(c.serialPort, &ip);
    return 0;
}
