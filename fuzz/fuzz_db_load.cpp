// FPM_LoadDB over damaged .db files. The module answers nothing, so a load that passes the file's checks
// ends at its first parameter read; a file refused for what it holds never reaches the module.
#include "fuzz_support.hpp"

using namespace fpmfuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    resetLibrary();
    InputFile file("in.db", data, size);
    Module module;
    module.play(nullptr, 0);
    const int rc = FPM_LoadDB(file.path());
    checkDocumented(rc, "FPM_LoadDB");
    const bool fileRefused = rc == FPM_ERR_FILE || rc == FPM_ERR_FILE_FORMAT || rc == FPM_ERR_PACKET ||
                             rc == FPM_ERR_FINGER_LIMIT || rc == FPM_ERR_MEMORY;
    if (fileRefused) check(module.sent() == 0, "a refused file sent bytes", static_cast<long>(module.sent()));
    else check(rc == FPM_ERR_SERIAL_READ, "a load past the file's checks reads the firmware first", rc);
    return 0;
}
