#pragma once
// The kit's two readings of the program's settings store (organisation "Quorial", application
// "Vantrel"); the only place in the kit that reads settings.
#include "platform/camerakit/simulatedbeam.h"

#include <string>

namespace camerakit {

// VANTREL_CAMERA_INTERFACES when set, else "Camera/Interfaces", default "Fake,USB3Vision".
std::string ReadInterfaceSetting();
// VANTREL_CAMERA_ADDRESSES when set, else "Camera/Addresses", default empty.
std::string ReadAddressSetting();

// Group "SimulatedCamera" (keys in simulatedbeam.h); missing or unreadable values give the
// defaults, values out of range are clamped.
SimulatedBeamSettings ReadSimulatedCameraSettings();

} // namespace camerakit
