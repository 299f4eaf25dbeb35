#pragma once
// The document's own commands of the Data Collection menu that the frame store and the
// document core handle.
enum : unsigned {
    ID_AVERAGING = 33150,
    ID_FLIP_NONE = 33151,
    ID_FLIP_HORIZONTAL = 33152,
    ID_FLIP_VERTICAL = 33153,
    ID_ROTATION_0 = 33154,
    ID_ROTATION_90 = 33155,
    ID_ROTATION_180 = 33156,
    ID_ROTATION_270 = 33157,
    ID_RESET_VIEWS = 33158,
    ID_SETTINGS_STATUS = 33159,
    ID_RECOMPUTE = 33033,
};

// Adds these commands' menu texts to the command table (once, at start-up).
void RegisterDocumentCommands();
