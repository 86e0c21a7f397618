#include <QApplication>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <cstdlib>

#include "app/launcher.h"

Q_IMPORT_QML_PLUGIN(VexilloPlugin)

namespace {

QtMessageHandler g_default_handler = nullptr;

// Qt ends the program on a fatal error (no display, say) by aborting; report it as an error
// exit instead of a crash.
void handle_message(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
    g_default_handler(type, context, message);
}

}  // namespace

int main(int, char* argv[])
{
    g_default_handler = qInstallMessageHandler(handle_message);
    // The launcher takes no command-line arguments, Qt's own included.
    int qt_argc = 1;
    char* qt_argv[] = {argv[0], nullptr};
    QApplication app(qt_argc, qt_argv);
    return vx::run_launcher(vx::LauncherServices::system());
}
