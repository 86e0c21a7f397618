// The gtest main of every controller test: one QApplication for the whole executable.
//
// With VX_TEST_LAUNCHER_CHILD set, the executable instead plays the launcher program itself
// (see launcher_child.cpp), so tests can watch a whole run of it end as a process.

#include <gtest/gtest.h>

#include <QApplication>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdlib>

#include "controller/support/launcher_child.h"

Q_IMPORT_QML_PLUGIN(VexilloPlugin)

int main(int argc, char** argv)
{
    // gtest_discover_tests runs the binary without the test environment.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QT_QUICK_BACKEND", "software", 0);
    if (std::getenv(vx::test::kLauncherChildVar)) return vx::test::launcher_child_main(argc, argv);

    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
