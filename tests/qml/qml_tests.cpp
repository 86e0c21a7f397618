#include <QObject>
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

class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        qmlRegisterType<TestMainWindowBackend>("VexilloTest", 1, 0, "TestMainWindowBackend");
    }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(vexillo, Setup)

#include "qml_tests.moc"
