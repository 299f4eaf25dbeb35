/*
 * Builds a stack of up and down arrow buttons that report each click to the given callback,
 * repeating while a button is held. EditWithSpin places an edit and such arrows side by side, with
 * no margins.
 */
#include "views/common/spinarrows.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

CSpinArrows::CSpinArrows(QWidget* parent, std::function<void(bool)> step) : QWidget(parent) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    for (bool up : {true, false}) {
        auto* b = new QToolButton(this);
        b->setArrowType(up ? Qt::UpArrow : Qt::DownArrow);
        b->setFixedSize(16, 11);
        b->setAutoRepeat(true);
        // `step` and `up` are copied into each lambda, so the callback lives as long as the
        // buttons do.
        connect(b, &QToolButton::clicked, this, [step, up] { step(up); });
        v->addWidget(b);
    }
}

QWidget* EditWithSpin(QWidget* parent, QLineEdit* edit, CSpinArrows* spin) {
    auto* w = new QWidget(parent);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(1);
    h->addWidget(edit);
    h->addWidget(spin);
    return w;
}
