#pragma once
// The main window's numbered timers. The main frame provides them; every expiry is handed to
// the current document's OnTimer with the timer's number. Tests install a fake.
#include <cstdint>

class CWindowTimers {
public:
    virtual ~CWindowTimers() = default;
    // (Re)starts timer `id` with the period `ms`; false when no timer can be had.
    virtual bool SetTimer(unsigned id, unsigned ms) = 0;
    virtual void KillTimer(unsigned id) = 0;

    // The main window's timers (nullptr before the main window exists).
    static CWindowTimers* Main();
    static void SetMain(CWindowTimers* timers);
};

// Main-window timer numbers.
enum : unsigned { TIMER_BACKUP = 1, TIMER_UPDATE_LOCK = 4 };
