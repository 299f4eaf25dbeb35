/*
 * Delivers camera arrival and removal notices as Qt signals in the notifier's thread, which is the
 * application's thread. Posted notices are queued lambdas, and udev events reach the same signals
 * through a socket notifier. StartUdevMonitor must run in the notifier's thread; StopUdevMonitor
 * releases everything and may be called repeatedly.
 */
#include "platform/camerakit/devicenotifier.h"
#include "platform/camerakit/devicenotices.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>

#include <cstring>
#include <libudev.h>

namespace camerakit {

DeviceChangeNotifier::DeviceChangeNotifier() {
    // Without an application object, the notifier stays in the thread that first called Instance,
    // and queued notices run there.
    if (QCoreApplication* app = QCoreApplication::instance()) moveToThread(app->thread());
}

DeviceChangeNotifier::~DeviceChangeNotifier() { StopUdevMonitor(); }

DeviceChangeNotifier* DeviceChangeNotifier::Instance() {
    // Lives until exit; deleting it at exit would race the application's own teardown.
    static DeviceChangeNotifier* instance = new DeviceChangeNotifier();
    return instance;
}

void DeviceChangeNotifier::PostDeviceArrived() {
    DeviceChangeNotifier* n = Instance();
    // Queued on n, so the lambda runs in the event loop of n's thread, not in the posting thread.
    QMetaObject::invokeMethod(
        n, [n] { emit n->DeviceArrived(); }, Qt::QueuedConnection);
}

void DeviceChangeNotifier::PostDeviceRemoved() {
    DeviceChangeNotifier* n = Instance();
    QMetaObject::invokeMethod(
        n, [n] { emit n->DeviceRemoved(); }, Qt::QueuedConnection);
}

void PostDeviceArrived() { DeviceChangeNotifier::PostDeviceArrived(); }
void PostDeviceRemoved() { DeviceChangeNotifier::PostDeviceRemoved(); }

bool DeviceChangeNotifier::StartUdevMonitor() {
    if (monitor_ != nullptr) return true;
    // The socket notifier below is parented to this object, so it must be made in the object's
    // thread; from any other thread, start fails.
    if (QThread::currentThread() != thread()) return false;
    udev_ = udev_new();
    if (udev_ == nullptr) return false;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ == nullptr || udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device") < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
        // Releases whatever part was made, so a later call can try again.
        StopUdevMonitor();
        return false;
    }
    const int fd = udev_monitor_get_fd(monitor_);
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &DeviceChangeNotifier::OnUdevReadable);
    return true;
}

void DeviceChangeNotifier::StopUdevMonitor() {
    delete notifier_;
    notifier_ = nullptr;
    if (monitor_ != nullptr) udev_monitor_unref(monitor_);
    monitor_ = nullptr;
    if (udev_ != nullptr) udev_unref(udev_);
    udev_ = nullptr;
}

void DeviceChangeNotifier::OnUdevReadable() {
    if (monitor_ == nullptr) return;
    udev_device* dev = udev_monitor_receive_device(monitor_);
    if (dev == nullptr) return;
    const char* action = udev_device_get_action(dev);
    // Only "add" and "remove" of a USB device are signalled; other actions are read and dropped.
    const bool added = action != nullptr && std::strcmp(action, "add") == 0;
    const bool removed = action != nullptr && std::strcmp(action, "remove") == 0;
    udev_device_unref(dev);
    if (added) emit DeviceArrived();
    if (removed) emit DeviceRemoved();
}

} // namespace camerakit
