#pragma once
// Tells of USB devices that arrive or go away (the cameras among them), from the system's
// device manager. Without one (no udev, or no permission) it simply stays silent.
#include <QObject>

struct udev;
struct udev_monitor;

class CDeviceMonitor : public QObject {
    Q_OBJECT
public:
    explicit CDeviceMonitor(QObject* parent = nullptr);
    ~CDeviceMonitor() override;
    bool IsActive() const { return m_monitor != nullptr; }

signals:
    // DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE.
    void deviceChanged(unsigned event);

private:
    void OnReadable();
    struct udev* m_udev = nullptr;
    struct udev_monitor* m_monitor = nullptr;
};
