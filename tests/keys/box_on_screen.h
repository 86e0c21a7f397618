#pragma once

// The launcher over a Sony box that MAME can start (its BootROM, AppROM and SSID beside a fake
// MAME linked in from the fixtures), its window shown and active on the test's X server, for
// tests that drive the window with real X input.

#include <filesystem>
#include <optional>

#include "app/file_dialog.h"
#include "controller/support/controller_support.h"
#include "support/box_fixture.h"

class QQuickItem;

namespace vx::test {

class BoxOnScreen {
public:
    // Makes the launcher with `file_dialog` behind its choosers (none: every dialog cancelled),
    // loads the box and shows the window; the current test has failed when it could not.
    void open(FileDialog file_dialog = {});

    // The window's item of this object name (inside `inside` when given); the current test
    // fails when there is none.
    QQuickItem* item(const char* name, QQuickItem* inside = nullptr) const;

    ExeFolder exe;
    MameFolder mame;
    std::filesystem::path ssid_file = mame.rom("wtv1sony", "ds2401.bin");
    std::optional<TestLauncher> app;
    MainWindow* window = nullptr;
};

}  // namespace vx::test
