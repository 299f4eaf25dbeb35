#pragma once
// The Aravis transport layer: GenICam cameras on the interfaces Initialize() enabled, and the
// simulated laser camera on Aravis' in-process "Fake" interface.
#include "platform/camerakit/camerakit.h"

#include <memory>

namespace camerakit {

std::unique_ptr<ITransportLayer> MakeAravisTransportLayer();

// Writes the simulated camera's XML to a private temporary file and points Aravis' fake
// device at it; enables exactly `interfaces`. Returns false (with a logged reason) when the
// file cannot be written; the other interfaces still work then.
bool InitializeAravis(const std::vector<std::string>& interfaces);
void TerminateAravis();
// Writes the simulated camera's description again when its file has gone; false when it cannot.
bool EnsureSimulatedCameraFile();

} // namespace camerakit
