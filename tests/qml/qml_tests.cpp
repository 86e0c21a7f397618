#include <QCursor>
#include <QGuiApplication>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtPlugin>
#include <QtQml/qqml.h>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include "ui/main_window.h"

// The module is linked statically; pull in its plugin so "import Vexillo" resolves.
Q_IMPORT_QML_PLUGIN(VexilloPlugin)

namespace {

// The real window object, made from QML for the window's test: every property and invoker is
// MainWindow's own. (The program makes it only through MainWindow::make, with its own engine.)
class TestMainWindowBackend : public vx::MainWindow {
    Q_OBJECT

public:
    TestMainWindowBackend() = default;
};

// Moves the real pointer where the platform has one: on X11 the server then reports the motion
// as it reports a user's, which Qt Quick Test's simulated events are not.
class RealPointer : public QObject {
    Q_OBJECT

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

class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        // The window's families, as the program has them; without them the window's texts
        // take whatever the system puts in for "Helvetica".
        if (vx::register_embedded_fonts())
            qFatal("the embedded fonts cannot be registered");
        qmlRegisterType<TestMainWindowBackend>("VexilloTest", 1, 0, "TestMainWindowBackend");
        qmlRegisterSingletonType<RealPointer>("VexilloTest", 1, 0, "RealPointer",
                                              [](QQmlEngine*, QJSEngine*) -> QObject* {
                                                  return new RealPointer;
                                              });
    }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(vexillo, Setup)

#include "qml_tests.moc"
