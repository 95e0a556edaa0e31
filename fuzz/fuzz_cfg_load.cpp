// SPDX-License-Identifier: Apache-2.0
// The .cfg header read and FPM_LoadConfiguration over damaged files. First the module answers nothing: a
// file the load refuses never reaches the module, and the header read always terminates the comment.
// Then the simulator's module in process answers (its I/O terminal and Wiegand port, or its GPIOs, by
// the first byte's low bit): a refused file must come back with the same code and leave the module's
// parameters and I/O settings exactly as they were, while a file that passes is applied block by block.
#include "fuzz_support.hpp"
#include "sim_module.hpp"

using namespace fpmfuzz;

namespace {

bool refused(int rc) {
    return rc == FPM_ERR_FILE || rc == FPM_ERR_FILE_FORMAT || rc == FPM_ERR_PACKET || rc == FPM_ERR_MEMORY ||
           rc == FPM_ERR_UNKNOWN || rc == FPM_ERR_INVALID_PARAM;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    resetLibrary();
    InputFile file("in.cfg", data, size);
    auto* header = static_cast<ConfigFileHeader*>(std::malloc(sizeof(ConfigFileHeader)));
    int rc = FPM_ReadConfigurationHeader(file.path(), header);
    check(rc == FPM_OK || rc == FPM_ERR_FILE || rc == FPM_ERR_FILE_FORMAT, "FPM_ReadConfigurationHeader", rc);
    if (rc == FPM_OK)
        check(reinterpret_cast<const std::uint8_t*>(header)[FPM_CFG_HEADER_SIZE - 1] == 0, "comment not terminated");
    std::free(header);

    static const int kAll[] = {FPM_CFG_PARAMETERS, FPM_CFG_GPIO, FPM_CFG_IO, FPM_CFG_WIEGAND};
    for (int wanted : {1, 4}) {
        int silentRc = 0;
        {
            Module silent;
            silent.play(nullptr, 0);
            silentRc = FPM_LoadConfiguration(file.path(), wanted, kAll);
            checkDocumented(silentRc, "FPM_LoadConfiguration");
            if (refused(silentRc))
                check(silent.sent() == 0, "a refused file sent bytes", static_cast<long>(silent.sent()));
            else check(silentRc == FPM_OK || silentRc == FPM_ERR_SERIAL_READ, "a checked file is applied", silentRc);
        }
        resetLibrary();
        fpmsim::ModuleConfig config;
        config.firmware = size > 0 && (data[0] & 1) ? "A23C" : "B23C";  // GPIOs, or an I/O terminal
        AnsweringModule module(config);
        const std::string before = module.configuration();
        rc = FPM_LoadConfiguration(file.path(), wanted, kAll);
        checkDocumented(rc, "FPM_LoadConfiguration against the simulator");
        if (refused(silentRc)) {
            check(rc == silentRc, "a refused file is refused alike by an answering module", rc);
            check(module.configuration() == before, "a refused file changed the module");
        }
        resetLibrary();
    }
    return 0;
}
