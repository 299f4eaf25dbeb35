/*
 * Reads the kit's camera settings: the interface and address lists, each from an environment
 * variable when it is set and otherwise from the settings store, and the simulated beam from the
 * store's "SimulatedCamera" group. ReadNumber overwrites a field only when the stored value
 * converts to the field's type, so a missing or malformed key keeps the struct's default. The beam
 * is clamped once, after every key is read.
 */
#include "platform/camerakit/kitsettings.h"

#include <QSettings>
#include <QString>
#include <QVariant>

#include <type_traits>

namespace camerakit {
namespace {

// A number of the group; a missing value, or one that is not a number, leaves the default.
template <class T>
void ReadNumber(QSettings& s, const char* key, T& value) {
    const QVariant v = s.value(QLatin1String(key));
    // A missing key gives an invalid QVariant and returns at once, before any conversion is tried.
    if (!v.isValid()) return;
    bool ok = false;
    T n{};
    if constexpr (std::is_same_v<T, int>) n = v.toInt(&ok);
    else n = v.toDouble(&ok);
    if (ok) value = n;
}

} // namespace

std::string ReadInterfaceSetting() {
    const QByteArray env = qgetenv("VANTREL_CAMERA_INTERFACES");
    // isNull rather than isEmpty: a variable that is set but empty still overrides the store.
    if (!env.isNull()) return env.toStdString();
    QSettings s(QStringLiteral("Quorial"), QStringLiteral("Vantrel"));
    return s.value(QStringLiteral("Camera/Interfaces"), QStringLiteral("Fake,USB3Vision")).toString().toStdString();
}

std::string ReadAddressSetting() {
    const QByteArray env = qgetenv("VANTREL_CAMERA_ADDRESSES");
    if (!env.isNull()) return env.toStdString();
    QSettings s(QStringLiteral("Quorial"), QStringLiteral("Vantrel"));
    return s.value(QStringLiteral("Camera/Addresses"), QString()).toString().toStdString();
}

SimulatedBeamSettings ReadSimulatedCameraSettings() {
    SimulatedBeamSettings b;
    QSettings s(QStringLiteral("Quorial"), QStringLiteral("Vantrel"));
    s.beginGroup(QStringLiteral("SimulatedCamera"));
    ReadNumber(s, "SensorWidth", b.sensorWidth);
    ReadNumber(s, "SensorHeight", b.sensorHeight);
    // The beam is in the middle of the sensor unless it is placed.
    b.centerX = b.sensorWidth / 2.0;
    b.centerY = b.sensorHeight / 2.0;
    // Case-insensitive, so "tenspots" also counts; a missing or different Pattern gives false.
    b.tenSpots =
        s.value(QStringLiteral("Pattern")).toString().compare(QStringLiteral("TenSpots"), Qt::CaseInsensitive) == 0;
    ReadNumber(s, "CenterX", b.centerX);
    ReadNumber(s, "CenterY", b.centerY);
    ReadNumber(s, "Diameter", b.diameter);
    ReadNumber(s, "Ellipticity", b.ellipticity);
    ReadNumber(s, "Angle", b.angleDeg);
    ReadNumber(s, "PeakRate", b.peakRate);
    ReadNumber(s, "DriftAmplitude", b.driftAmplitude);
    ReadNumber(s, "DriftPeriod", b.driftPeriod);
    ReadNumber(s, "Jitter", b.jitter);
    ReadNumber(s, "Background", b.background);
    ReadNumber(s, "ReadNoise", b.readNoise);
    ReadNumber(s, "ElectronsPerCount", b.electronsPerCount);
    ReadNumber(s, "M2", b.m2);
    ReadNumber(s, "WaistDiameter", b.waistDiameterUm);
    ReadNumber(s, "Wavelength", b.wavelengthNm);
    ReadNumber(s, "WaistPosition", b.waistPositionMm);
    ReadNumber(s, "LensPosition", b.lensPosMm);
    ReadNumber(s, "SpotStep", b.spotStepMm);
    ReadNumber(s, "EmptyShare", b.emptyShare);
    ReadNumber(s, "TriggerRate", b.triggerRate);
    ReadNumber(s, "FrameRate", b.frameRate);
    bool ok = false;
    // Seed is read here rather than through ReadNumber, which handles only int and double, so that
    // the full unsigned 64-bit range survives.
    const qulonglong seed = s.value(QStringLiteral("Seed")).toULongLong(&ok);
    if (ok) b.seed = seed;
    // Clamp runs after every read, so out-of-range stored values are brought back into range
    // rather than rejected.
    b.Clamp();
    return b;
}

} // namespace camerakit
