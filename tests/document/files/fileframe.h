#pragma once
// The program's main frame with the profile window's template, making the document as File New
// and File Open do: for the tests of files that go through the frame.
#include "framework/windowkinds.h"
#include "framework/zelkframe.h"
#include "framework/zelkview.h"
#include "document/vantreldoc.h"

#include <memory>

namespace filetest {

class FileView : public CZelkView {
public:
    FileView() : CZelkView(WK_RUDUROVFILE) {}
};

struct Frame {
    CZelkMultiDocTemplate tmpl{static_cast<unsigned>(WK_RUDUROVFILE), QString(),
                               [] { return std::make_unique<CVantrelDoc>(); }, [] { return new FileView; }};
    CZelkFrame frame;
    Frame() {
        // As the program makes File Open's document.
        tmpl.SetFileDocumentFactory([] { return std::make_unique<CVantrelDoc>(CVantrelDoc::Start::ForLoad); });
        frame.SetWindowKind(WK_RUDUROVFILE, &tmpl, 1, 0);
        frame.SetDocumentSection(WK_FGDAQ, true, true);
        frame.CreateMainWindow();
    }
    ~Frame() { frame.CloseAllDocuments(); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // File New's document, with its window.
    CVantrelDoc* New() {
        tmpl.OpenDocumentFile({}, true);
        return Doc();
    }
    CVantrelDoc* Doc() { return dynamic_cast<CVantrelDoc*>(frame.GetCurrentDocument()); }
};

} // namespace filetest
