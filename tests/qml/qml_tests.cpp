#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

// The module is linked statically; pull in its plugin so "import Vexillo" resolves.
Q_IMPORT_QML_PLUGIN(VexilloPlugin)

QUICK_TEST_MAIN(vexillo)
