#pragma once
// Commands: every command's number, menu text, keys and status-bar prompt live in one table
// (CommandTable), shared by the menu bar, the toolbars and the context menus. Who handles a
// command and when it is enabled or checked is answered by the command targets along the
// route: the active view, its child frame, the document, the main frame.
#include <QString>
#include <span>
#include <vector>

// The enable and check state of one command, asked of each target along the route until one
// handles it. A command that no target handles is disabled.
struct CCmdUI {
    explicit CCmdUI(unsigned commandId) : id(commandId) {}
    void Enable(bool on = true) {
        enabled = on;
        handled = true;
    }
    void SetCheck(bool on = true) {
        checked = on;
        handled = true;
    }
    unsigned id;
    bool enabled = false;
    bool checked = false;
    bool handled = false;
};

// The framework's own command numbers.
enum : unsigned {
    ID_FILE_NEW = 0xE100,
    ID_FILE_OPEN = 0xE101,
    ID_FILE_CLOSE = 0xE102,
    ID_FILE_SAVE = 0xE103,
    ID_FILE_SAVE_AS = 0xE104,
    ID_FILE_PRINT_SETUP = 0xE106,
    ID_FILE_PRINT = 0xE107,
    ID_FILE_MRU_FILE1 = 0xE110, // to ID_FILE_MRU_FILE1 + 8
    ID_EDIT_COPY = 0xE122,
    ID_EDIT_CUT = 0xE123,
    ID_EDIT_PASTE = 0xE125,
    ID_EDIT_UNDO = 0xE12B,
    ID_WINDOW_ARRANGE = 0xE130,
    ID_WINDOW_CASCADE = 0xE131,
    ID_WINDOW_TILE_HORZ = 0xE132,
    ID_APP_ABOUT = 0xE140,
    ID_APP_EXIT = 0xE141,
    ID_HELP_INDEX = 0xE142,
    ID_HELP_FINDER = 0xE143,
    ID_HELP_USING = 0xE144,
    ID_CONTEXT_HELP = 0xE145,
    ID_HELP = 0xE146,
    ID_DEFAULT_HELP = 0xE147,
    ID_VIEW_TOOLBAR = 0xE800,
    ID_VIEW_STATUS_BAR = 0xE801,

    // Main frame.
    ID_GRAPH_STATISTICS = 32840,
    ID_WINDOW_2DCONTOUR = 32836,
    ID_WINDOW_3DPROFILE = 32838,
    ID_WINDOW_PROFILE = 32832,
    ID_WINDOW_NOTES = 32845,
    ID_WINDOW_TARGET = 32834,
    ID_WINDOW_M2 = 32846,
    ID_WINDOW_LIVE = 32939,
    ID_WINDOW_BEAMDATA = 32973,
    ID_WINDOW_SUMMARYGRAPH = 33077,
    ID_WINDOW_CLOSEALL = 32853,
    ID_LOG_DATA = 32924,
    ID_PREF_BACKUP = 32847,
    ID_PREF_LOAD = 32848,
    ID_PREF_GLOBALCOLLECT = 32850,
    ID_PREF_SAVE = 32851,
    ID_PREF_PROMPT = 32852,
    ID_PREF_LOGO = 32919,
    ID_IMAGE_SETTINGS = 33076,

    // View base and child frame.
    ID_DATA_COLLECTION = 32798,
    ID_START_COLLECTION = 32979,
    ID_STOP_COLLECTION = 32980,
    ID_TIMING = 32816,
    ID_RESOLUTION_HIGH = 32826,
    ID_RESOLUTION_MEDIUM = 32827,
    ID_RESOLUTION_LOW = 32828,
    ID_EXPORT = 33075,
    ID_VIEW_LOCALTOOLBAR = 32991,

    // Document (its menu "Data Collection" and the main toolbar's middle groups).
    ID_AUTO_TRACK = 32801,
    ID_GLOBAL_COLLECTION = 32803,
    ID_TRACK_SETTINGS = 33088,
    ID_CALIBRATION = 32945,
    ID_MODE_LASERPOS = 32961,
    ID_MODE_ANALYSIS = 32960,
    ID_MODE_SINGLESHOT = 32959,
};

// Where a command's keys act. Main keys act anywhere in the main window (the main table and
// every view table hold them); view keys only while the focus is inside a view window, so they
// never reach a widget of another window and the same key may mean different commands in
// different kinds of window.
// Where a command's keys act: in the main window, in every view window, in the video window
// only, or in every view window but the video window (whose own key table leaves them out).
enum class KeyScope { Main, View, LiveView, OtherViews };

struct CommandSpec {
    unsigned id;
    const char* text; // menu text with its mnemonic, no key
    const char* keys; // "Ctrl+C;Ctrl+Ins", or nullptr
    KeyScope scope = KeyScope::Main;
    const char* icon = nullptr; // toolbar picture under :/icons, or nullptr
    bool checkable = false;
};

namespace CommandTable {
// The command's entry, or nullptr.
const CommandSpec* Find(unsigned id);
// Adds (or replaces) entries; each later module registers its commands once at start-up.
void Register(std::span<const CommandSpec> specs);
// Every registered command.
std::vector<const CommandSpec*> All();
// The menu text: text, and after a tab the first key, as menus show it.
QString MenuText(const CommandSpec& spec);
// The status-bar prompt: string `id` of the string table (first line), else empty.
QString Prompt(unsigned id);
// A toolbar button's tooltip: the string's second line ("Start data collection.\nStart" gives
// "Start"), else the prompt, else the menu text without its mnemonic.
QString ToolTip(unsigned id);
} // namespace CommandTable

// One entry of a menu description: a command, a separator, a submenu or a placeholder that
// its owner fills (the recent files, a view's own commands, the open windows).
struct MenuEntry {
    enum Kind { Command, Separator, Submenu, RecentFiles, ViewOptions, WindowList };
    Kind kind = Command;
    unsigned id = 0;
    QString title;                  // submenus
    std::vector<MenuEntry> entries; // submenus

    static MenuEntry Cmd(unsigned id) { return {Command, id, {}, {}}; }
    // A command whose id another window's menu shares under a text of its own.
    static MenuEntry Cmd(unsigned id, QString text) { return {Command, id, std::move(text), {}}; }
    static MenuEntry Sep() { return {Separator, 0, {}, {}}; }
    static MenuEntry Sub(QString title, std::vector<MenuEntry> entries) {
        return {Submenu, 0, std::move(title), std::move(entries)};
    }
    static MenuEntry Placeholder(Kind k) { return {k, 0, {}, {}}; }

    bool operator==(const MenuEntry&) const = default;
};
