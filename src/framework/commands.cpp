/*
 * Keeps the program's commands in one table keyed by id. The built-in list is copied into a map on
 * first use, Register adds or replaces entries, and Find and All hand out pointers into that map.
 * MenuText joins a spec's text and its first shortcut. Prompt and ToolTip take their text from the
 * string table, and ToolTip falls back to the spec's text last.
 */
#include "framework/commands.h"

#include "platform/core/stringtable.h"

#include <map>

namespace {

using enum KeyScope;

// The commands of the framework and the shell, and the document's commands that the main
// toolbar and the Data Collection menu show.
constexpr CommandSpec kCommands[] = {
    {ID_FILE_NEW, "&New", "Ctrl+N", Main, "filenew"},
    {ID_FILE_OPEN, "&Open...", "Ctrl+O", Main, "fileopen"},
    {ID_FILE_CLOSE, "&Close", nullptr},
    {ID_FILE_SAVE, "&Save", "Ctrl+S", Main, "filesave"},
    {ID_FILE_SAVE_AS, "Save &As...", nullptr},
    {ID_FILE_PRINT, "&Print...", "Ctrl+P", Main, "fileprint"},
    {ID_FILE_PRINT_SETUP, "P&rint Setup...", nullptr},
    {ID_APP_EXIT, "E&xit", nullptr},
    {ID_EDIT_COPY, "&Copy", "Ctrl+C;Ctrl+Ins", Main, "editcopy"},
    {ID_EXPORT, "&Export...", nullptr},
    {ID_VIEW_TOOLBAR, "&Toolbar", nullptr, Main, nullptr, true},
    {ID_VIEW_STATUS_BAR, "&Status Bar", nullptr, Main, nullptr, true},
    {ID_VIEW_LOCALTOOLBAR, "&Local Toolbar", nullptr, Main, nullptr, true},
    {ID_WINDOW_CASCADE, "&Cascade", nullptr},
    {ID_WINDOW_TILE_HORZ, "&Tile", nullptr},
    {ID_WINDOW_ARRANGE, "&Arrange Icons", nullptr},
    {ID_WINDOW_CLOSEALL, "C&lose All", nullptr},
    {ID_HELP_FINDER, "&Help Topics", nullptr},
    {ID_APP_ABOUT, "&About Vantrel...", nullptr},
    {ID_HELP, "&Help", "F1"},
    {ID_CONTEXT_HELP, "Context &Help", "Shift+F1", Main, "contexthelp"},

    {ID_WINDOW_PROFILE, "&Profile", "F2", Main, "profile"},
    {ID_WINDOW_LIVE, "&Video", "F3", Main, "video"},
    {ID_WINDOW_3DPROFILE, "3D &Profile", "F5", Main, "profile3d"},
    {ID_WINDOW_2DCONTOUR, "2D &Contour", "F6", Main, "contour2d"},
    {ID_WINDOW_BEAMDATA, "Bea&m Statistics", "F7", Main, "beamstats"},
    {ID_GRAPH_STATISTICS, "Time &Statistics", "F8", Main, "timestats"},
    {ID_WINDOW_TARGET, "Poin&ting", "F11", Main, "pointing"},
    {ID_WINDOW_NOTES, "&Notes", "F12", Main, "notes"},
    {ID_WINDOW_M2, "&K Factor", "Shift+F12", Main, "kfactor"},
    {ID_WINDOW_SUMMARYGRAPH, "M&easurement", "Ctrl+F12", Main, "measurement"},
    {ID_LOG_DATA, "&Log", "Ctrl+L"},

    {ID_PREF_BACKUP, "Timed &Backup...", nullptr},
    {ID_PREF_LOAD, "&Load Previous Setup", nullptr, Main, nullptr, true},
    {ID_PREF_GLOBALCOLLECT, "&Global Collect On", nullptr, Main, nullptr, true},
    {ID_PREF_SAVE, "&Save Setup", nullptr, Main, nullptr, true},
    {ID_PREF_PROMPT, "&Prompt", nullptr, Main, nullptr, true},
    {ID_PREF_LOGO, "&Background Logo", nullptr, Main, nullptr, true},
    {ID_IMAGE_SETTINGS, "&Image Settings...", nullptr},

    {ID_DATA_COLLECTION, "&Data Collection", "Ctrl+D", OtherViews, nullptr, true},
    {ID_START_COLLECTION, "Start", nullptr, Main, "start"},
    {ID_STOP_COLLECTION, "Stop", nullptr, Main, "stop"},
    {ID_TIMING, "&Timing...", nullptr},
    {ID_RESOLUTION_HIGH, "&High", nullptr, Main, nullptr, true},
    {ID_RESOLUTION_MEDIUM, "&Medium", nullptr, Main, nullptr, true},
    {ID_RESOLUTION_LOW, "&Low", nullptr, Main, nullptr, true},

    {ID_GLOBAL_COLLECTION, "&Global Data Collection", "Ctrl+G", View, "globalcollect", true},
    {ID_MODE_LASERPOS, "Laser &Positioning", nullptr, Main, "laserpos", true},
    {ID_MODE_ANALYSIS, "&Analysis", nullptr, Main, "analysis", true},
    {ID_MODE_SINGLESHOT, "&Single Shot", nullptr, Main, "singleshot", true},
    {ID_AUTO_TRACK, "&Auto Track", "Ctrl+A", View, "autotrack", true},
    {ID_TRACK_SETTINGS, "Trac&k Settings", nullptr, Main, "tracksettings", true},
    {ID_CALIBRATION, "Ca&libration...", nullptr, Main, "calibration"},
};

// A map keeps every entry at its address, so pointers handed out stay valid.
std::map<unsigned, CommandSpec>& Table() {
    // The function-local static is built once, on the first call from any of the lookups; an id
    // repeated in the built-in list keeps only its last entry.
    static std::map<unsigned, CommandSpec> table = [] {
        std::map<unsigned, CommandSpec> t;
        for (const CommandSpec& s : kCommands) t.insert_or_assign(s.id, s);
        return t;
    }();
    return table;
}

} // namespace

namespace CommandTable {

// Unknown ids give nullptr. A later Register of the same id overwrites the value at this address,
// so a kept pointer then sees the new spec.
const CommandSpec* Find(unsigned id) {
    auto it = Table().find(id);
    return it == Table().end() ? nullptr : &it->second;
}

// Specs whose ids are already present replace the stored ones in place; the others are added.
void Register(std::span<const CommandSpec> specs) {
    for (const CommandSpec& s : specs) Table().insert_or_assign(s.id, s);
}

// The map is ordered, so the pointers come in ascending id order.
std::vector<const CommandSpec*> All() {
    std::vector<const CommandSpec*> all;
    for (const auto& [id, spec] : Table()) all.push_back(&spec);
    return all;
}

QString MenuText(const CommandSpec& spec) {
    QString text = QString::fromUtf8(spec.text);
    // Only the first of the semicolon-separated key sequences is shown, after a tab: "&Copy" with
    // "Ctrl+C;Ctrl+Ins" gives "&Copy\tCtrl+C". Null or empty keys leave the text as it is.
    if (spec.keys && *spec.keys) text += u'\t' + QString::fromUtf8(spec.keys).section(u';', 0, 0);
    return text;
}

// The string's first line, the text before any newline; a string with no newline comes back whole.
QString Prompt(unsigned id) { return vantrel::LoadString(id).section(u'\n', 0, 0); }

QString ToolTip(unsigned id) {
    // The string's second line is the button's short name; without one the prompt, and
    // without a prompt the menu text, tell what the button does.
    const QString text = vantrel::LoadString(id);
    // Empty when the string has no second line, or when that line is empty.
    const QString tip = text.section(u'\n', 1, 1);
    if (!tip.isEmpty()) return tip;
    if (const QString prompt = text.section(u'\n', 0, 0); !prompt.isEmpty()) return prompt;
    const CommandSpec* spec = Find(id);
    // Mnemonic markers are dropped, so "&Open..." reads "Open..."; an id with no spec gives a null
    // string.
    return spec ? QString::fromUtf8(spec->text).remove(u'&') : QString();
}

} // namespace CommandTable
