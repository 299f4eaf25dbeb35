#pragma once
// The framework's view base (every view window's content).
#include <QWidget>
#include <cstdint>

class CZelkDoc;

class CZelkView : public QWidget {
    Q_OBJECT
public:
    explicit CZelkView(QWidget* parent = nullptr) : QWidget(parent) {}
    ~CZelkView() override = default;

    CZelkDoc* GetDocument() const { return m_pDocument; }
    void SetDocument(CZelkDoc* doc) { m_pDocument = doc; }

    // An UpdateAllViews hint: low word the update code, high word its argument.
    virtual void OnUpdate(CZelkView* /*sender*/, std::intptr_t /*hint*/) {}
    // An update code sent as a message (WM_NEWDATA and the others).
    virtual std::intptr_t OnMessage(unsigned /*code*/, std::uintptr_t /*wParam*/, std::intptr_t /*lParam*/) { return 0; }

private:
    CZelkDoc* m_pDocument = nullptr;
};
