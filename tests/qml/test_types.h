#pragma once

// Types that the QML tests import as module VexilloTest.

#include <QCursor>
#include <QGuiApplication>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

#include "ui/main_window.h"

// The real window object, made from QML for the window's test: every property and invoker is
// MainWindow's own. (The program makes it only through MainWindow::make, with its own engine.)
class TestMainWindowBackend : public vx::MainWindow {
    Q_OBJECT
    QML_ELEMENT

public:
    TestMainWindowBackend() = default;
};

// Moves the real pointer where the platform has one: on X11 the server then reports the motion
// as it reports a user's, which Qt Quick Test's simulated events are not.
class RealPointer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    Q_INVOKABLE bool available() const
    {
        return QGuiApplication::platformName() == QLatin1String("xcb");
    }
    Q_INVOKABLE void move_to(QQuickItem* item, qreal x, qreal y) const
    {
        if (!item || !item->window())
            return;
        QCursor::setPos(item->window()->screen(), item->mapToGlobal(QPointF(x, y)).toPoint());
    }
};
