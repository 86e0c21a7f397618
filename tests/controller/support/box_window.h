#pragma once

// The real window over a MAME folder of fixture boxes, with the handlers registered and a
// stand-in for the open-file dialog that answers from a queue and records what it was asked.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller/support/controller_support.h"
#include "app/file_dialog.h"
#include "app/handler_table.h"
#include "app/launcher.h"
#include "support/box_fixture.h"
#include "ui/main_window.h"

namespace vx::test {

// Boxes with the SSID ROM: wtv1sony and wtv1phil with one BootROM entry, wtv1pal with three,
// wtv1dev with none (its BootROM is the flash pair).
inline std::vector<MAMEMachineNode> fixture_boxes()
{
    const RomEntry serial{"ds2401.bin", "serial_id"};
    return {
        box_machine("wtv1sony", {{"bootrom", "Retail Build"}}, {serial, {"bootrom.o", {}}},
                    "WebTV Sony"),
        box_machine("wtv1phil", {{"bootrom", "Retail Build"}}, {serial}, "WebTV Phillips"),
        box_machine("wtv1dev", {{"bootrom_flash", "Flash"}}, {serial}, "WebTV Dev"),
        box_machine(
            "wtv1pal", {{"bootrom", "Build A"}, {"bootrom_b", "Build B"}, {"bootrom_c", "Build C"}},
            {serial, {"bootrom.o", {}}, {"bootrom_b.o", {}}, {"bootrom_c.o", {}}}, "WebTV PAL"),
    };
}

class BoxWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto services = test_services(exe.exe_path());
        services.file_dialog =
            [this](const FileDialogRequest& request) -> Result<std::optional<std::string>> {
            requests.push_back(request);
            if (answers.empty()) return std::optional<std::string>();
            auto answer = answers.front();
            answers.pop_front();
            return answer;
        };
        app.emplace(std::move(services));
        ASSERT_TRUE(app->launcher);
        launcher = app->launcher.get();
        window = app->window;
        register_handlers(*launcher);
    }
    void TearDown() override { app.reset(); }

    // Writes a fake MAME listing `machines` and a configuration naming it, then loads.
    void load(const std::vector<MAMEMachineNode>& machines, const std::string& option_lines = "",
              const std::string& path_lines = "")
    {
        mame_path = write_fake_mame(mame.path(), box_list_xml(machines));
        exe.write_config("[paths]\nmame_path = " + toml_quote(mame_path) + "\n" + path_lines +
                         "\n[mame_options]\n" + option_lines);
        ASSERT_TRUE(load_and_wait(*launcher));
    }

    // Runs the events of a job that ends in a settings save with a reload: `brackets` busy
    // brackets (the job's own ones, "Saving Config" and "Loading...").
    bool wait_for_brackets(BusyRecorder& busy, int brackets)
    {
        return wait_until([&] { return busy.settled_times(brackets); });
    }

    ExeFolder exe;
    MameFolder mame;
    std::string mame_path;
    std::vector<FileDialogRequest> requests;
    std::deque<std::optional<std::string>> answers;
    std::optional<TestLauncher> app;
    Launcher* launcher = nullptr;
    MainWindow* window = nullptr;
};

}  // namespace vx::test
