#pragma once
// Notices that a camera arrived or went away, delivered on the GUI thread: the main frame
// connects to DeviceArrived() and DeviceRemoved(). Sources: a udev monitor of USB devices,
// Aravis' control-lost signal of an open camera, and the mock's disappearing device. The
// notices say only that something changed; the receiver checks its camera itself.
#include <QObject>

struct udev;
struct udev_monitor;
class QSocketNotifier;

namespace camerakit {

class DeviceChangeNotifier : public QObject {
    Q_OBJECT
public:
    // The one notifier, made on first use in the application's thread.
    static DeviceChangeNotifier* Instance();

    // Any thread: queue a notice for the GUI thread.
    static void PostDeviceArrived();
    static void PostDeviceRemoved();

    // Starts watching USB devices through udev; false when udev cannot be watched (the other
    // sources still work). Initialize() calls it.
    bool StartUdevMonitor();
    void StopUdevMonitor();

signals:
    void DeviceArrived();
    void DeviceRemoved();

private:
    DeviceChangeNotifier();
    ~DeviceChangeNotifier() override;
    void OnUdevReadable();

    struct udev* udev_ = nullptr;
    struct udev_monitor* monitor_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace camerakit
