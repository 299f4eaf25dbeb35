/*
 * Wraps the program's QSettings store. Each free function opens a fresh settings object, reads or
 * writes one "section/key" path and drops it, while ProfileReader keeps one object open for many
 * reads. Reads fall back to the caller's default when the value is absent or, for integers, does
 * not convert; writes sync at once and report whether the store took them.
 */
#include "platform/core/settings.h"

#include <QCoreApplication>
#include <QSettings>

namespace vantrel {
namespace {
QString Path(const QString& section, const QString& key) { return section + u'/' + key; }

// sync writes to storage now, and status then shows an access or format error, so a write's result
// is known before it returns.
bool Sync(QSettings& s) {
    s.sync();
    return s.status() == QSettings::NoError;
}

int IntValue(const QSettings& s, const QString& section, const QString& key, int defaultValue) {
    const QVariant v = s.value(Path(section, key));
    if (!v.isValid()) return defaultValue;
    bool ok = false;
    // A stored text such as "abc" fails the conversion and gives the default, not 0.
    const int n = v.toInt(&ok);
    return ok ? n : defaultValue;
}

QString StringValue(const QSettings& s, const QString& section, const QString& key, const QString& defaultValue) {
    const QVariant v = s.value(Path(section, key));
    // An absent key gives the default; a present value of any type is converted to text.
    return v.isValid() ? v.toString() : defaultValue;
}
} // namespace

void InitSettingsIdentity() {
    QCoreApplication::setOrganizationName(QStringLiteral("Quorial"));
    QCoreApplication::setApplicationName(QStringLiteral("Vantrel"));
}

std::unique_ptr<QSettings> OpenSettings() {
    // The names are passed explicitly, so this works even before InitSettingsIdentity has run.
    return std::make_unique<QSettings>(QStringLiteral("Quorial"), QStringLiteral("Vantrel"));
}

int GetProfileInt(const QString& section, const QString& key, int defaultValue) {
    return IntValue(*OpenSettings(), section, key, defaultValue);
}

bool WriteProfileInt(const QString& section, const QString& key, int value) {
    auto s = OpenSettings();
    s->setValue(Path(section, key), value);
    return Sync(*s);
}

QString GetProfileString(const QString& section, const QString& key, const QString& defaultValue) {
    return StringValue(*OpenSettings(), section, key, defaultValue);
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

ProfileReader::ProfileReader() : m_settings(OpenSettings()) {}
ProfileReader::~ProfileReader() = default;

int ProfileReader::Int(const QString& section, const QString& key, int defaultValue) const {
    return IntValue(*m_settings, section, key, defaultValue);
}

QString ProfileReader::String(const QString& section, const QString& key, const QString& defaultValue) const {
    return StringValue(*m_settings, section, key, defaultValue);
}

} // namespace vantrel
