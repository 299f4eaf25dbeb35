#pragma once
// The view windows a file can open, on a small document of their own, inside an MDI area of a
// screen's size: what the view records need around them without the program's main window.
#include "framework/viewframe.h"
#include "framework/windowtimers.h"
#include "framework/zelkdoc.h"
#include "framework/zelkview.h"

#include <QMdiArea>
#include <memory>

namespace fuzz {

// Every kind's view: the profile, notes and video windows have their own, the others stand in.
CZelkView* NewViewOfKind(int kind);

// A window kind a file's section may name and the program opens.
bool IsOpenedKind(int kind);

class ViewHost {
public:
    ViewHost();
    ~ViewHost();
    // A view of `kind` in a frame of the area, laid out as a new window is.
    CZelkView* Open(int kind);
    // Closes every view window.
    void CloseAll();
    CZelkDoc& Document() { return *m_doc; }

private:
    struct NoTimers : CWindowTimers {
        bool SetTimer(unsigned, unsigned) override { return true; }
        void KillTimer(unsigned) override {}
    } m_timers;
    std::unique_ptr<CZelkDoc> m_doc;
    QMdiArea m_area;
};

} // namespace fuzz
