#pragma once
// Printing a window: the window's picture, scaled to fit the page with its proportions kept,
// one page per copy. Any printer Qt offers works, the PDF printer too. The printer settings of
// Print Setup are kept for the program's run.
#include <QString>

class QPrinter;
class QWidget;

// The printer of the program's run, shared by Print Setup and Print.
QPrinter& ProgramPrinter();

// Prints `window` on `printer`: `copies` pages, the window grabbed afresh for each (it may be
// showing live data). False when the printer could not be started or finished.
bool PrintWindow(QPrinter& printer, QWidget* window, int copies);

// "Printer Dialog returned Error # = <code>" and the text of the code, when it has one.
QString PrinterDialogErrorText(unsigned long code);

// The page set-up dialog on the program's printer.
void PrintSetup(QWidget* owner);
