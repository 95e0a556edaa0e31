// The .cfg header read and FPM_LoadConfiguration over damaged files. The module answers nothing: a file
// the load refuses never reaches the module, and the header read always terminates the comment.
#include "fuzz_support.hpp"

using namespace fpmfuzz;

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
        Module module;
        module.play(nullptr, 0);
        rc = FPM_LoadConfiguration(file.path(), wanted, kAll);
        checkDocumented(rc, "FPM_LoadConfiguration");
        const bool refused = rc == FPM_ERR_FILE || rc == FPM_ERR_FILE_FORMAT || rc == FPM_ERR_PACKET ||
                             rc == FPM_ERR_MEMORY || rc == FPM_ERR_UNKNOWN || rc == FPM_ERR_INVALID_PARAM;
        if (refused) check(module.sent() == 0, "a refused file sent bytes", static_cast<long>(module.sent()));
        else check(rc == FPM_OK || rc == FPM_ERR_SERIAL_READ, "a checked file is applied", rc);
    }
    return 0;
}
