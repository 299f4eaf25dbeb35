#include "platform/camerakit/kitsettings.h"

#include <QSettings>
#include <QString>
#include <QVariant>

namespace camerakit {
namespace {

void ReadDouble(QSettings& s, const char* key, double& value) {
    const QVariant v = s.value(QLatin1String(key));
    if (!v.isValid()) return;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (ok) value = d;
}

} // namespace

std::string ReadInterfaceSetting() {
    const QByteArray env = qgetenv("VANTREL_CAMERA_INTERFACES");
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
    b.tenSpots =
        s.value(QStringLiteral("Pattern")).toString().compare(QStringLiteral("TenSpots"), Qt::CaseInsensitive) == 0;
    ReadDouble(s, "CenterX", b.centerX);
    ReadDouble(s, "CenterY", b.centerY);
    ReadDouble(s, "Diameter", b.diameter);
    ReadDouble(s, "Ellipticity", b.ellipticity);
    ReadDouble(s, "Angle", b.angleDeg);
    ReadDouble(s, "PeakRate", b.peakRate);
    ReadDouble(s, "DriftAmplitude", b.driftAmplitude);
    ReadDouble(s, "DriftPeriod", b.driftPeriod);
    ReadDouble(s, "Jitter", b.jitter);
    ReadDouble(s, "Background", b.background);
    ReadDouble(s, "ReadNoise", b.readNoise);
    ReadDouble(s, "ElectronsPerCount", b.electronsPerCount);
    ReadDouble(s, "M2", b.m2);
    ReadDouble(s, "WaistDiameter", b.waistDiameterUm);
    ReadDouble(s, "Wavelength", b.wavelengthNm);
    ReadDouble(s, "WaistPosition", b.waistPositionMm);
    ReadDouble(s, "LensPosition", b.lensPosMm);
    ReadDouble(s, "SpotStep", b.spotStepMm);
    ReadDouble(s, "EmptyShare", b.emptyShare);
    ReadDouble(s, "TriggerRate", b.triggerRate);
    ReadDouble(s, "FrameRate", b.frameRate);
    bool ok = false;
    const qulonglong seed = s.value(QStringLiteral("Seed")).toULongLong(&ok);
    if (ok) b.seed = seed;
    b.Clamp();
    return b;
}

} // namespace camerakit
