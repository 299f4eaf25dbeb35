#pragma once
// The dialogs' spin controls: two small arrow buttons stacked beside an edit, each step handed
// to the dialog, which keeps the number in its edit and in its range.
#include <QWidget>
#include <functional>

class QLineEdit;

class CSpinArrows : public QWidget {
public:
    // `step` gets true for the up arrow, false for the down arrow (held down, it repeats).
    CSpinArrows(QWidget* parent, std::function<void(bool)> step);
};

// The edit with the arrows to its right, as one widget for a layout.
QWidget* EditWithSpin(QWidget* parent, QLineEdit* edit, CSpinArrows* spin);
