/*
 * Watches the system's udev device events for whole USB devices and re-emits each arrival or
 * removal as deviceChanged with a DBT code. The constructor sets up the monitor and hooks a socket
 * notifier to its descriptor, so OnReadable runs whenever an event waits. If any setup step fails,
 * m_monitor stays null, IsActive is false and no notifier exists.
 */
#include "app/framework/devicemonitor.h"

#include "app/framework/zelkframe.h"

#include <QSocketNotifier>
#include <cstring>
#include <libudev.h>

CDeviceMonitor::CDeviceMonitor(QObject* parent) : QObject(parent) {
    m_udev = udev_new();
    if (!m_udev) return;
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (!m_monitor || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "usb", "usb_device") < 0 ||
        udev_monitor_enable_receiving(m_monitor) < 0) {
        // Dropping a half-made monitor leaves IsActive false and keeps the destructor from
        // releasing it twice.
        if (m_monitor) udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
        return;
    }
    auto* notifier = new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &CDeviceMonitor::OnReadable);
}

CDeviceMonitor::~CDeviceMonitor() {
    if (m_monitor) udev_monitor_unref(m_monitor);
    if (m_udev) udev_unref(m_udev);
}

void CDeviceMonitor::OnReadable() {
    struct udev_device* dev = udev_monitor_receive_device(m_monitor);
    if (!dev) return;
    const char* action = udev_device_get_action(dev);
    // Any other action, such as "bind" or "change", emits nothing.
    if (action && std::strcmp(action, "add") == 0) emit deviceChanged(DBT_DEVICEARRIVAL);
    else if (action && std::strcmp(action, "remove") == 0) emit deviceChanged(DBT_DEVICEREMOVECOMPLETE);
    // Every received device is released, whatever its action.
    udev_device_unref(dev);
}
