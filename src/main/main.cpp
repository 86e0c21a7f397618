#include <QApplication>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <cstdlib>

#include "main/launcher.h"

Q_IMPORT_QML_PLUGIN(VexilloPlugin)

int main(int argc, char* argv[])
{
    int status = 0;
    {
        QApplication app(argc, argv);
        status = vx::run_launcher();
    }
    // Workers that are still running (a slow machine list, say) end with the process; skipping
    // the static destructors keeps them from touching state that is being torn down.
    std::fflush(nullptr);
    std::_Exit(status);
}
