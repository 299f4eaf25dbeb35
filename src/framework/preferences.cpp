/*
 * Reads and writes the preference values under one settings section, taking each key name from the
 * string table. Integer reads fall back to the default when out of range, and booleans take any
 * nonzero value as true. The two stored file names are checked before use, and writing stores
 * every value and reports whether all writes succeeded.
 */
#include "framework/preferences.h"

#include "platform/core/settings.h"
#include "platform/core/stringtable.h"

#include <QDir>

namespace {

using vantrel::LoadString;

QString Key(unsigned id) { return LoadString(id); }

// A stored value outside [low, high] gives the default, not the nearest bound: an image quality of
// 0 reads as 100.
int ReadInt(unsigned keyId, int defaultValue, int low, int high) {
    const int v = vantrel::GetProfileInt(PreferenceSection(), Key(keyId), defaultValue);
    return v < low || v > high ? defaultValue : v;
}

bool ReadBool(unsigned keyId, bool defaultValue) {
    return vantrel::GetProfileInt(PreferenceSection(), Key(keyId), defaultValue ? 1 : 0) != 0;
}

} // namespace

QString PreferenceSection() { return LoadString(IDS_PREF_SECTION); }

Preferences ReadPreferences() {
    // A default-built Preferences supplies each fallback, so the struct's initializers are the
    // defaults used here.
    const Preferences d;
    Preferences p;
    // The range is that of the 16-bit field, so the cast cannot wrap; a stored 0 is kept as read.
    p.nBackupInterval = static_cast<std::uint16_t>(ReadInt(IDS_PREF_BACKUPINTERVAL, d.nBackupInterval, 0, 0xFFFF));
    p.bLoadPrevious = ReadBool(IDS_PREF_LOAD, d.bLoadPrevious);
    p.bAutoFind = ReadBool(IDS_PREF_AUTOFIND, d.bAutoFind);
    p.bGlobalCollect = ReadBool(IDS_PREF_GLOBALCOLLECT, d.bGlobalCollect);
    p.bLogo = ReadBool(IDS_PREF_LOGO, d.bLogo);
    p.bSaveOnExit = ReadBool(IDS_PREF_SAVE, d.bSaveOnExit);
    p.bPrompt = ReadBool(IDS_PREF_PROMPT, d.bPrompt);
    p.nImageType = ReadInt(IDS_PREF_IMAGETYPE, d.nImageType, 0, 4);
    p.nImageQuality = ReadInt(IDS_PREF_IMAGEQUALITY, d.nImageQuality, 1, 100);
    return p;
}

QString ReadLastDataFile() {
    QString path = vantrel::GetProfileString(PreferenceSection(), Key(IDS_PREF_LASTFILE));
    // An overlong value, or one with an embedded NUL, counts as missing and falls back to the
    // sample file.
    if (path.size() > MAX_PREF_PATH || path.contains(QChar(0))) path.clear();
    if (path.isEmpty()) path = QStringLiteral("SAMPLE.") + LoadString(IDS_DEFAULT_EXTENSION);
    // Only a name with no slash is placed in the current directory; a relative path containing a
    // slash is returned as stored.
    if (!path.contains(u'/')) path = QDir::currentPath() + u'/' + path;
    return path;
}

bool WritePreferences(const Preferences& p, const QString* lastDataFile) {
    const QString s = PreferenceSection();
    bool ok = true;
    // The write comes before && ok so that it runs even after an earlier failure; one failed key
    // does not stop the others from being saved.
    if (lastDataFile) ok = vantrel::WriteProfileString(s, Key(IDS_PREF_LASTFILE), *lastDataFile) && ok;
    ok = vantrel::WriteProfileInt(s, Key(IDS_PREF_BACKUPINTERVAL), p.nBackupInterval) && ok;
    ok = vantrel::WriteProfileInt(s, Key(IDS_PREF_LOAD), p.bLoadPrevious ? 1 : 0) && ok;
    ok = vantrel::WriteProfileInt(s, Key(IDS_PREF_AUTOFIND), p.bAutoFind ? 1 : 0) && ok;
    ok = vantrel::WriteProfileInt(s, Key(IDS_PREF_GLOBALCOLLECT), p.bGlobalCollect ? 1 : 0) && ok;
    ok = vantrel::WriteProfileInt(s, Key(IDS_PREF_LOGO), p.bLogo ? 1 : 0) && ok;
    ok = vantrel::WriteProfileInt(s, Key(IDS_PREF_SAVE), p.bSaveOnExit ? 1 : 0) && ok;
    ok = vantrel::WriteProfileInt(s, Key(IDS_PREF_PROMPT), p.bPrompt ? 1 : 0) && ok;
    ok = vantrel::WriteProfileInt(s, Key(IDS_PREF_IMAGETYPE), p.nImageType) && ok;
    ok = vantrel::WriteProfileInt(s, Key(IDS_PREF_IMAGEQUALITY), p.nImageQuality) && ok;
    return ok;
}

QString ReadStaleBackupName() {
    const QString fallback = LoadString(IDS_STALE_BACKUP);
    const QString name = vantrel::GetProfileString(PreferenceSection(), Key(IDS_PREF_BACKUPFILE), fallback);
    // The value names a file to delete: never a path elsewhere, never "." or "..".
    if (name.isEmpty() || name.size() > 255 || name.contains(u'/') || name.contains(QChar(0)) || name == u"." ||
        name == u"..")
        return fallback;
    return name;
}
