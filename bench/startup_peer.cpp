// The floor that startup_bench compares the launcher with: an empty Qt Quick Controls window of
// the launcher's size and style, on the same Qt.

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle("Basic");
    QQmlApplicationEngine engine;
    engine.loadData(
        "import QtQuick\n"
        "import QtQuick.Controls.Basic\n"
        "ApplicationWindow { width: 800; height: 600; visible: true }\n");
    if (engine.rootObjects().isEmpty()) return 1;
    return app.exec();
}
