/* SPDX-License-Identifier: Apache-2.0 */
// Short actions on the module (sensor calibration, reset, power off, saving the parameters, fixing
// provisional templates), its parameters by ID, its image and the reports it sends by itself, as plain
// C++ on top of libfpm, for the windowed tool and the command line alike.
#pragma once

#include <cstdint>

#include "fpm/fpm.h"
#include "jobs/progress.h"

namespace fpmjobs {

// Calibrates the sensor, then saves the parameters so that the calibration survives a power cycle (a
// refused save is not reported). Returns the calibration's result.
int calibrateSensor();
int resetModule();
int powerOffModule();
// Stores the parameters written since the last save (FPM_Save()).
int saveParameters();
int fixProvisionalTemplates();

// Reads `n` parameters (FPM_PARAM_...) into `values` in one exchange; writes one parameter.
int readParameters(int n, const int* ids, std::uint32_t* values);
int readParameter(int id, std::uint32_t& value);
int writeParameter(int id, std::uint32_t value);

// Scans a finger into `record` (room: FPM_MAX_IMAGE_RECORD bytes); a finger wait (p marks it; nothing
// is sent when p.stop() holds at the start: FPM_ERR_CANCELED). Reads the image of the last scan.
int scanImage(ImageRecord* record, const Progress& p = {});
int readImage(ImageRecord* record);

// What the module reports by itself (its own results of a finger at the sensor), one packet at a time.
struct ModuleReport {
    std::uint32_t command = 0, param = 0, size = 0, result = 0;
};
// Whether the module speaks the network protocol (FPM_PARAM_NETWORK_MODE other than single).
int networkProtocol(bool& network);
// Waits up to `timeoutMs` for one packet. Returns 0 with `report`, or the library's error (a
// time-out when nothing came).
int receiveReport(bool network, int timeoutMs, ModuleReport& report);

}  // namespace fpmjobs
