#pragma once
// The program's preferences in the settings store, section "QUORIALLYVIS32": the last data
// file, the backup interval, the power-up and exit switches, the background logo and the image
// export settings. Stored values are outside input: one that is missing or out of range reads
// as its default.
#include <QString>
#include <cstdint>

enum : unsigned {
    IDS_PREF_SECTION = 11124,    // "QUORIALLYVIS32"
    IDS_PREF_LASTFILE = 11129,   // "DEFAULTLYV"
    IDS_PREF_BACKUPFILE = 11131, // "BACKUPFILE"
    IDS_PREF_BACKUPINTERVAL = 11132,
    IDS_PREF_LOAD = 11134,
    IDS_PREF_AUTOFIND = 11135,
    IDS_PREF_GLOBALCOLLECT = 11136,
    IDS_PREF_SAVE = 11137,
    IDS_PREF_PROMPT = 11138,
    IDS_PREF_LOGO = 11140,
    IDS_PREF_IMAGETYPE = 11155,
    IDS_PREF_IMAGEQUALITY = 11157,
    IDS_STALE_BACKUP = 10184,      // "DAZIZURI.BAK"
    IDS_DEFAULT_EXTENSION = 11004, // "LYV"
};

// The longest last-data-file path kept; a longer stored value reads as none.
constexpr int MAX_PREF_PATH = 4096;

struct Preferences {
    std::uint16_t nBackupInterval = 10; // backup-timer ticks that saw unsaved changes
    bool bLoadPrevious = false;         // "PREF_LOAD": open the last data file at power up
    bool bAutoFind = false;             // "PREF_AUTOFIND"
    bool bGlobalCollect = true;         // "PREF_GLOBALCOLLECT"
    bool bLogo = false;                 // "PREF_LOGO"
    bool bSaveOnExit = false;           // "PREF_SAVE"
    bool bPrompt = true;                // "PREF_PROMPT"
    std::int32_t nImageType = 0;        // 0 BMP, 1 JPEG, 2 GIF, 3 TIFF, 4 PNG
    std::int32_t nImageQuality = 100;   // JPEG quality 1 to 100

    friend bool operator==(const Preferences&, const Preferences&) = default;
};

// The preference section's name ("QUORIALLYVIS32").
QString PreferenceSection();

// Every value but the last data file; missing or unusable values take the defaults.
Preferences ReadPreferences();

// The last data file: the stored "DEFAULTLYV", or "SAMPLE.LYV" when there is none; a bare
// file name lies in the current directory.
QString ReadLastDataFile();

// Writes `lastDataFile` as "DEFAULTLYV" when not null, then every integer value. False when
// the store could not be written.
bool WritePreferences(const Preferences& prefs, const QString* lastDataFile = nullptr);

// The name of a stale backup file of older versions ("BACKUPFILE", default "DAZIZURI.BAK"),
// which starting the backup timer deletes. Only a plain file name in the current directory is
// taken; any other stored value gives the default.
QString ReadStaleBackupName();
