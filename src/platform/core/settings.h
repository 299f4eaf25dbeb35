#pragma once
// The settings store: QSettings under organisation "Quorial", application "Vantrel", with the
// section and key names the program has always used. Every value read here is outside input:
// a missing or unreadable value gives the caller's default.
#include <QByteArray>
#include <QString>
#include <memory>

class QSettings;

namespace vantrel {

// Sets the organisation and application names that every QSettings of the program uses.
void InitSettingsIdentity();

// A settings object on the program's store.
std::unique_ptr<QSettings> OpenSettings();

int GetProfileInt(const QString& section, const QString& key, int defaultValue);
bool WriteProfileInt(const QString& section, const QString& key, int value);
QString GetProfileString(const QString& section, const QString& key, const QString& defaultValue = {});
bool WriteProfileString(const QString& section, const QString& key, const QString& value);
// Binary values; an absent value gives an empty array.
QByteArray GetProfileBinary(const QString& section, const QString& key);
bool WriteProfileBinary(const QString& section, const QString& key, const QByteArray& value);

// Many values read from one opening of the store, as a new document reads its defaults: the
// same answers as GetProfileInt and GetProfileString, without opening the store for each.
class ProfileReader {
public:
    ProfileReader();
    ~ProfileReader();
    ProfileReader(const ProfileReader&) = delete;
    ProfileReader& operator=(const ProfileReader&) = delete;
    int Int(const QString& section, const QString& key, int defaultValue) const;
    QString String(const QString& section, const QString& key, const QString& defaultValue = {}) const;

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace vantrel
