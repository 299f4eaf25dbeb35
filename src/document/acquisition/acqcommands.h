#pragma once
// The acquisition loop's key-only commands: Ctrl+Y restarts the DAQ rate measurement, Ctrl+U
// shows the DAQ rate. The collection switch and the three acquisition modes are framework
// command numbers (commands.h).
enum : unsigned {
    ID_RESTART_DAQ_RATE = 33170,
    ID_SHOW_DAQ_RATE = 33171,
};

// Adds these commands' texts and keys to the command table (once, at start-up).
void RegisterAcquisitionCommands();
