#pragma once
// The camera commands of the Data Collection menu (camera connection and camera settings).
// ID_TRACK_SETTINGS (33088) is one of the framework's command numbers (commands.h).
enum : unsigned {
    ID_TRIGGER_CW = 32956,
    ID_TRIGGER_PULSED = 32957,
    ID_TRIGGER_EXTERNAL = 32958,
    ID_CAMERA_SETTINGS = 33068,
    ID_AUTO_SETTINGS = 33078,
    ID_CAMERA_SELECTION = 33079,
    ID_BANDWIDTH = 33087,
};

// Adds these commands' menu texts and keys to the command table (once, at start-up).
void RegisterCameraCommands();
