#include <QGuiApplication>
#include <QObject>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include "ui/main_window.h"

// The modules are linked statically; pull in their plugins so "import Vexillo" and
// "import VexilloTest" resolve.
Q_IMPORT_QML_PLUGIN(VexilloPlugin)
Q_IMPORT_QML_PLUGIN(VexilloTestPlugin)

namespace {

class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        // The window's families, as the program has them; without them the window's texts
        // take whatever the system puts in for "Helvetica".
        if (vx::register_embedded_fonts()) qFatal("the embedded fonts cannot be registered");
    }
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(vexillo, Setup)

#include "qml_tests.moc"
