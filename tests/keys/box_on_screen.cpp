/*
 * Lays out a Sony box that MAME can start (BootROM, an AppROM flash pair and a good MAME SSID),
 * links the fake MAME beside them and writes a config that selects the box. Then it makes the
 * launcher with the given file dialog, loads the box and shows and activates the window, so that
 * item can find named items for tests that drive them with real X input.
 */
#include "keys/box_on_screen.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QTest>

#include "app/handler_table.h"
#include "wtv/ssid.h"

namespace vx::test {

namespace fs = std::filesystem;

void BoxOnScreen::open(FileDialog file_dialog)
{
    // Real key and pointer events go through the X server, so any other Qt platform ends the test
    // here.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
        << "these tests need an X server (run them through on_own_x_server.sh)";
    write_file(mame.rom("wtv1sony", "bootrom.o"), make_image(bootrom_image()));
    write_flash_pair(mame.nvram("wtv1sony", "bank0_flash"), make_image(approm_image()));
    write_file(ssid_file, ssid_bytes(good_ssid(SSIDBoxType::kMAME, SSIDManufacture::kSony)));
    // Linked, not run from the fixtures' folder: the box's files lie beside the program.
    fs::create_symlink(fixture("fake_mame_key_window.sh"), mame.mame_path());
    exe.write_config(config_toml(mame.mame_path().string(), "selected_box = \"wtv1sony\"\n"));

    LauncherServices services = test_services(exe.exe_path());
    services.file_dialog = std::move(file_dialog);
    app.emplace(std::move(services));
    ASSERT_TRUE(app->launcher);
    window = app->window;
    register_handlers(*app->launcher);
    // The window is shown only after the load, and a MAME the load found unusable fails here with
    // the window's own error text.
    ASSERT_TRUE(load_and_wait(*app->launcher));
    ASSERT_FALSE(window->mame_unusable()) << window->error_message_utf8();

    QQuickWindow& w = *window->window();
    w.show();
    // X input goes to the active window, so the test waits for it to be exposed and then active
    // before any event is sent.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

QQuickItem* BoxOnScreen::item(const char* name, QQuickItem* inside) const
{
    // With no inside item, the search covers every item of the window.
    QObject* scope = inside ? static_cast<QObject*>(inside) : window->window();
    auto* found = scope->findChild<QQuickItem*>(QString::fromLatin1(name));
    // EXPECT rather than ASSERT, so the caller still gets null back and handles it itself.
    EXPECT_NE(found, nullptr) << name;
    return found;
}

}  // namespace vx::test
