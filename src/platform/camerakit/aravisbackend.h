#pragma once
// The Aravis transport layer: GenICam cameras on the interfaces Initialize() enabled, and the
// simulated laser camera on Aravis' in-process "Fake" interface.
#include "platform/camerakit/camerakit.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace camerakit {

// GigE Vision cameras are listed at `addresses` when `interfaces` names "GigEVision".
std::unique_ptr<ITransportLayer> MakeAravisTransportLayer(const std::vector<std::string>& interfaces,
                                                          const std::vector<std::string>& addresses);
// Whether Aravis' own listing of interface `id` is enabled for `interfaces`: never for GigE
// Vision, whose listing broadcasts.
bool AravisListsInterface(const std::vector<std::string>& interfaces, std::string_view id);

// Writes the simulated camera's XML to a private temporary file and points Aravis' fake
// device at it; enables exactly `interfaces`. Returns false (with a logged reason) when the
// file cannot be written; the other interfaces still work then.
bool InitializeAravis(const std::vector<std::string>& interfaces);
void TerminateAravis();
// Writes the simulated camera's description again when its file has gone; false when it cannot.
bool EnsureSimulatedCameraFile();

} // namespace camerakit
