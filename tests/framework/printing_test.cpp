/*
 * Checks that a widget printed to a PDF-format QPrinter produces one page per requested copy, that
 * an output file which cannot be created is reported as a failure, and that printer dialog error
 * codes are turned into message text.
 */
#include "framework/printing.h"

#include <QFile>
#include <QLabel>
#include <QPrinter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(Printing, WindowGoesToThePdfPrinterOnePagePerCopy) {
    QTemporaryDir dir;
    QLabel window("beam");
    window.resize(300, 200);
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("out.pdf"));
    // The last argument is the copy count; the page count checked below must match it.
    ASSERT_TRUE(PrintWindow(printer, &window, 2));
    QFile pdf(dir.filePath("out.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    // Pages are counted by "/Type /Page" followed by a newline, a carriage return or a space, so
    // the "/Type /Pages" tree object is never counted.
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 2);

    // A printer that cannot start is a failure, never a success.
    QPrinter nowhere(QPrinter::ScreenResolution);
    nowhere.setOutputFormat(QPrinter::PdfFormat);
    // The "missing" subdirectory does not exist inside the temporary directory, so the printer
    // cannot open its output file.
    nowhere.setOutputFileName(dir.filePath("missing/out.pdf"));
    EXPECT_FALSE(PrintWindow(nowhere, &window, 1));
}

TEST(Printing, DialogErrorTexts) {
    // Known codes get a second line naming the error; code 12 has no entry and produces only the
    // first line.
    EXPECT_EQ(PrinterDialogErrorText(4104), QString("Printer Dialog returned Error # = 4104\nNo default printer"));
    EXPECT_EQ(PrinterDialogErrorText(1), QString("Printer Dialog returned Error # = 1\nStructure size invalid"));
    EXPECT_EQ(PrinterDialogErrorText(12), QString("Printer Dialog returned Error # = 12"));
}
