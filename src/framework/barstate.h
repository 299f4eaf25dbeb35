#pragma once
// The toolbar layout a window keeps in the settings store ("BarState") is outside input. The
// toolkit's restore trusts the counts inside it and keeps reading for as long as they say, so a
// damaged value could stall start-up for minutes; it is checked here first.
#include <QByteArray>

class QMainWindow;

// True when `state` has the structure a main window of this program saves: the version header,
// an empty dock layout (the program has no dock windows) and a toolbar layout of at most a few
// lines whose every entry lies inside the value, with nothing left over.
bool IsUsableBarState(const QByteArray& state);

// Hands `state` to `window` when it is usable; a state that does not fit is dropped and the
// window keeps its present layout. False when nothing was restored.
bool RestoreBarState(QMainWindow* window, const QByteArray& state);
