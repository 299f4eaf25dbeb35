#pragma once
// Clicks a chart window's plot as a user does and reads the menu that opens.

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QStringList>
#include <QWidget>

// A left and then a right button release on the plot in the middle of `view`; the entries of
// every menu shown afterwards (which it closes), one list a menu.
inline QList<QStringList> MenusAfterClicksOnThePlot(QWidget* view) {
    QWidget* plot = view->childAt(view->width() / 2, view->height() / 2);
    if (!plot || plot == view) return {};
    const QPointF local(plot->width() / 2.0, plot->height() / 2.0);
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        QMouseEvent release(QEvent::MouseButtonRelease, local, plot->mapToGlobal(local), button, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(plot, &release);
    }
    QList<QStringList> menus;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* m = qobject_cast<QMenu*>(top);
        if (!m || !m->isVisible()) continue;
        QStringList entries;
        for (QAction* a : m->actions())
            if (!a->isSeparator()) entries << a->text();
        menus << entries;
        m->close();
    }
    return menus;
}
