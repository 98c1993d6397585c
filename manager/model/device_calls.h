#pragma once

#include "model/device_commands.h"

#include "uplapi.h"

#include <cstdint>

// The API calls behind the device commands that send a list of serials, for
// the devices window and the command-line client (both link the API library;
// the model itself does not, so this header holds no code the model builds).
namespace upl::model {

// A call that takes a list of serials: reset, refresh, a forced upgrade.
using SerialListCall = int (*)(int count, const uint32_t *serials);

// The call of each forced upgrade: "Firmware" and "System" are the same call
// (the devices passed differ, see forceTakesTarget).
inline SerialListCall forceCall(ForceKind kind)
{
    switch (kind) {
    case ForceKind::Application: return &uplUnitTransferForceApp;
    case ForceKind::File: return &uplUnitTransferForceFile;
    case ForceKind::Firmware:
    case ForceKind::System: return &uplUnitTransferForceFw;
    case ForceKind::Runtime: return &uplUnitTransferForceRuntime;
    case ForceKind::Monitor: return &uplUnitTransferForceMonitor;
    }
    return nullptr;
}

}  // namespace upl::model
