/*
 * Prints window pictures on one printer object kept for the program's run, which the page set-up
 * dialog edits and print jobs use. Also turns printer dialog error codes into message text.
 */
#include "framework/printing.h"

#include "framework/imageexport.h"

#include <QPageSetupDialog>
#include <QPainter>
#include <QPrinter>
#include <QWidget>

// Built on first use at high resolution; as a function-local static it keeps its settings between
// calls.
QPrinter& ProgramPrinter() {
    static QPrinter printer(QPrinter::HighResolution);
    return printer;
}

bool PrintWindow(QPrinter& printer, QWidget* window, int copies) {
    if (!window || copies < 1) return false;
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    for (int copy = 0; copy < copies; ++copy) {
        // Each copy after the first starts a new page; the first copy uses the page that begin()
        // opened.
        if (copy > 0 && !printer.newPage()) return false;
        const QImage picture = WindowPicture(window);
        if (picture.isNull()) return false;
        const QRect page = painter.viewport();
        QSize size = picture.size();
        // Scales the picture to the largest size that fits and centres it. An 800x600 picture on a
        // 4000x5000 viewport becomes 4000x3000, placed 1000 down from the top.
        size.scale(page.size(), Qt::KeepAspectRatio);
        const QRect target(page.x() + (page.width() - size.width()) / 2, page.y() + (page.height() - size.height()) / 2,
                           size.width(), size.height());
        painter.drawImage(target, picture);
    }
    return painter.end();
}

QString PrinterDialogErrorText(unsigned long code) {
    struct Entry {
        unsigned long code;
        const char* text;
    };
    static const Entry texts[] = {
        {1, "\nStructure size invalid"},
        {2, "\nInitialization failure"},
        {3, "\nNo dialog template"},
        {4, "\nNo instance handle"},
        {5, "\nLoad string failure"},
        {6, "\nFind resource failure"},
        {7, "\nLoad resource failure"},
        {8, "\nLock resource failure"},
        {9, "\nMemory allocation failure"},
        {10, "\nMemory lock failure"},
        {11, "\nNo hook function"},
        {4097, "\nSetup failure"},
        {4098, "\nParse failure"},
        {4099, "\nReturn default failure"},
        {4100, "\nLoad driver failure"},
        {4101, "\nGet device mode failure"},
        {4102, "\nInit failure failure"},
        {4103, "\nNo devices"},
        {4104, "\nNo default printer"},
        {4105, "\nDNDM Mismatch failure"},
        {4106, "\nCreate IC failure"},
        {4107, "\nPrinter not found"},
        {4108, "\nDefault different failure"},
    };
    // A code without an entry gives the number line alone. Each entry starts with a newline, so
    // its text lands on a line of its own, as in "Error # = 4103" followed by "No devices".
    QString text = QStringLiteral("Printer Dialog returned Error # = %1").arg(code);
    for (const Entry& e : texts)
        if (e.code == code) text += QString::fromLatin1(e.text);
    return text;
}

void PrintSetup(QWidget* owner) {
    QPageSetupDialog dialog(&ProgramPrinter(), owner);
    dialog.exec();
}
