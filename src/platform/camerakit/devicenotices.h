#pragma once
// Qt-free entry to the device-change notices (devicenotifier.h): any thread may post; the
// notices reach DeviceChangeNotifier's signals on the GUI thread.
namespace camerakit {
void PostDeviceArrived();
void PostDeviceRemoved();
} // namespace camerakit
