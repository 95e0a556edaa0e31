// SPDX-License-Identifier: Apache-2.0
// FPM_LoadDB over damaged .db files, twice: first with a module that answers nothing (a file refused for
// what it holds sends nothing at all), then with the simulator's module in process, seeded with users, so
// that the erase, the user-by-user sending and the module's own refusals are reached. A file refused by
// its checks must come back with the same code and leave that module's store exactly as it was; no store
// changes without the erase; a load that succeeds gives Send Scan Success back its value.
#include "fuzz_support.hpp"
#include "sim_module.hpp"

using namespace fpmfuzz;

namespace {

bool refusedForTheFile(int rc) {
    return rc == FPM_ERR_FILE || rc == FPM_ERR_FILE_FORMAT || rc == FPM_ERR_PACKET || rc == FPM_ERR_FINGER_LIMIT ||
           rc == FPM_ERR_MEMORY;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    resetLibrary();
    InputFile file("in.db", data, size);
    int silentRc = 0;
    {
        Module silent;
        silent.play(nullptr, 0);
        silentRc = FPM_LoadDB(file.path());
        checkDocumented(silentRc, "FPM_LoadDB");
        if (refusedForTheFile(silentRc))
            check(silent.sent() == 0, "a refused file sent bytes", static_cast<long>(silent.sent()));
        else check(silentRc == FPM_ERR_SERIAL_READ, "a load past the file's checks reads the firmware first", silentRc);
    }

    resetLibrary();
    fpmsim::ModuleConfig config;
    config.users = 3;
    config.capacity = 40;
    config.parameters[FPM_PARAM_SEND_SCAN_SUCCESS] = 0x31;
    AnsweringModule module(config);
    const std::string before = module.store();
    const unsigned erases = module.requests(FPM_CMD_DELETE_ALL);
    const int rc = FPM_LoadDB(file.path());
    checkDocumented(rc, "FPM_LoadDB against the simulator");
    const bool erased = module.requests(FPM_CMD_DELETE_ALL) != erases;
    if (refusedForTheFile(silentRc)) {
        check(rc == silentRc, "a refused file is refused alike by an answering module", rc);
        check(!erased, "a refused file erased the store");
    }
    if (!erased) check(module.store() == before, "the store changed without an erase");
    if (rc == FPM_OK) {
        const auto scan = module.module().parameter(FPM_PARAM_SEND_SCAN_SUCCESS);
        check(scan && *scan == 0x31, "Send Scan Success is given back", scan ? static_cast<long>(*scan) : -1);
    }
    return 0;
}
