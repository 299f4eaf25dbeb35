#pragma once
// The document's File commands beside the framework's Save and Save As.
enum : unsigned {
    ID_SAVE_HISTOGRAM = 33086,  // on no menu: Ctrl+Q in the video window
    IDS_CAPTURE_FAILED = 10493, // "Could not save the image in the specified format."
};

// Adds the histogram command's key to the command table (once, at start-up).
void RegisterFileCommands();
