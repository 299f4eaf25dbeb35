#include "platform/core/settings.h"

#include <QCoreApplication>
#include <QSettings>

namespace vantrel {
namespace {
QString Path(const QString& section, const QString& key) { return section + u'/' + key; }

bool Sync(QSettings& s) {
    s.sync();
    return s.status() == QSettings::NoError;
}
} // namespace

void InitSettingsIdentity() {
    QCoreApplication::setOrganizationName(QStringLiteral("Quorial"));
    QCoreApplication::setApplicationName(QStringLiteral("Vantrel"));
}

std::unique_ptr<QSettings> OpenSettings() {
    return std::make_unique<QSettings>(QStringLiteral("Quorial"), QStringLiteral("Vantrel"));
}

int GetProfileInt(const QString& section, const QString& key, int defaultValue) {
    const QVariant v = OpenSettings()->value(Path(section, key));
    if (!v.isValid()) return defaultValue;
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok ? n : defaultValue;
}

bool WriteProfileInt(const QString& section, const QString& key, int value) {
    auto s = OpenSettings();
    s->setValue(Path(section, key), value);
    return Sync(*s);
}

QString GetProfileString(const QString& section, const QString& key, const QString& defaultValue) {
    const QVariant v = OpenSettings()->value(Path(section, key));
    return v.isValid() ? v.toString() : defaultValue;
}

bool WriteProfileString(const QString& section, const QString& key, const QString& value) {
    auto s = OpenSettings();
    s->setValue(Path(section, key), value);
    return Sync(*s);
}

QByteArray GetProfileBinary(const QString& section, const QString& key) {
    const QVariant v = OpenSettings()->value(Path(section, key));
    return v.isValid() ? v.toByteArray() : QByteArray();
}

bool WriteProfileBinary(const QString& section, const QString& key, const QByteArray& value) {
    auto s = OpenSettings();
    s->setValue(Path(section, key), value);
    return Sync(*s);
}

} // namespace vantrel
