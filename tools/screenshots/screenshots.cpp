// Renders the window in its main states to PNG files, so its looks can be checked by eye.
// Usage: screenshots OUTDIR   (prints each file it wrote)

#include "launch/build_choice.h"
#include "app/file_dialog.h"
#include "app/mame_process.h"
#include "app/launcher.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sys/stat.h>

// Links the statically built QML module into this program, so the window's QML types resolve
// without loading a plugin at run time.
Q_IMPORT_QML_PLUGIN(VexilloPlugin)

namespace {

// Text given to the console view as one assignment for the "console" shot; no process produces it.
const char* const kConsoleSample =
    "mame wtv1sony -bios bootrom -nomouse -window -skip_gameinfo -spot:modem null_modem "
    "-bitb socket.127.0.0.1:1122 -verbose\n"
    "Parsing mame.ini\n"
    "Parsing wtv1sony.ini\n"
    "Attempting load of wtv1sony.ini\n"
    "Starting Sony INT-W100 WebTV Internet Terminal\n"
    "Video: Monitor 0 is 800x600\n"
    "Audio: Start initialization\n"
    "Audio: End initialization\n"
    "wtv1sony: BootROM build 2046, checksum ok\n"
    "spot: SSID 0100000000000000 read\n"
    "modem: connecting to 127.0.0.1:1122\n"
    "modem: CONNECT 33600\n";

// A WebTV MAME stand-in for the running console: prints as a verbose MAME does, then waits.
const char* const kFakeMame =
    "#!/bin/sh\n"
    "echo 'Parsing mame.ini'\n"
    "echo \"Parsing $1.ini\" >&2\n"
    "i=0\n"
    "while [ $i -lt 40 ]; do\n"
    "  printf 'maincpu: pc=%08x irq=%d dma %s\\r\\n' $((0x9fc00000 + i * 4)) $((i % 3)) done\n"
    "  i=$((i + 1))\n"
    "done\n"
    "echo 'wtv1sony: BootROM build 2046, checksum ok'\n"
    "printf 'spot: SSID 0100000000000000 read, caf\\351 \\260C\\n'\n"
    "echo 'modem: connecting to 127.0.0.1:1122'\n"
    "echo 'modem: CONNECT 33600'\n"
    "exec sleep 60\n";

// Looks up a QML item by objectName among the window's descendants; the result is null when no
// item has that name.
QQuickItem* item(QQuickWindow& window, const char* name)
{
    return window.findChild<QQuickItem*>(QString::fromLatin1(name));
}

}  // namespace

int main(int argc, char* argv[])
{
    // Each variable is set only when the caller left it empty, so a run can still choose a real
    // display or another renderer. Both must be in place before QApplication is constructed,
    // because it reads them then.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    // Widgets for the open-file dialog, which is a window of its own.
    QApplication app(argc, argv);
    // Exit code 2 means wrong usage; 1 means a setup failure or an image that could not be
    // written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshots OUTDIR\n");
        return 2;
    }
    // A relative OUTDIR is resolved against the current directory, and mkpath also succeeds when
    // the folder already exists.
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.absolutePath())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    // A launcher that reads and saves no settings and offers no serial ports.
    vx::LauncherServices services;
    // Returns an empty list, so the setup page shows no ports whatever the machine has.
    services.serial_ports = [] { return std::vector<vx::SerialPort>(); };
    // make yields either a UiError or the launcher, and the error branch returns first. Without
    // that, std::get below would throw bad_variant_access.
    auto made = vx::Launcher::make(std::move(services));
    if (auto* error = std::get_if<vx::UiError>(&made)) {
        std::fprintf(stderr, "%s\n", error->message.c_str());
        return 1;
    }
    auto launcher = std::get<std::shared_ptr<vx::Launcher>>(made);
    vx::MainWindow* window = &launcher->window();
    QQuickWindow& view = *window->window();
    view.show();

    // Counts the images that could not be saved; every shot still runs, and this count decides the
    // exit code.
    int failures = 0;
    // Let bindings, deferred checks and short transitions (switches, fades) settle.
    auto settle = [] {
        // A nested event loop that runs for a fixed 500 ms, so timers, queued calls and animations
        // get handled before the grab.
        QEventLoop loop;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
    };
    // Set while a shot shows a dialog over the window: it is drawn where it opens, centred.
    QWidget* dialog_over = nullptr;
    // Each shot runs enter, waits, grabs the window, saves NAME.png into OUTDIR, then runs leave
    // to undo its state. The next shot therefore starts from the plain window, which is why the
    // order of the shots matters.
    auto shot = [&](const char* name, const std::function<void()>& enter,
                    const std::function<void()>& leave) {
        enter();
        settle();
        QImage image = view.grabWindow();
        // grabWindow captures only the QML window, so a widget dialog is grabbed on its own and
        // painted centred onto the image.
        if (dialog_over) {
            const QPixmap dialog = dialog_over->grab();
            QPainter painter(&image);
            // The offsets are in logical pixels. For example, an 800x600 logical window at ratio 2
            // gives a 1600x1200 image whose logical size is 800x600, and a 640x420 dialog then
            // lands at (80, 90).
            const qreal scale = image.devicePixelRatio();
            const QSize logical = image.size() / scale;
            painter.drawPixmap((logical.width() - dialog.width() / dialog.devicePixelRatio()) / 2,
                               (logical.height() - dialog.height() / dialog.devicePixelRatio()) / 2,
                               dialog);
        }
        const QString path = out.absoluteFilePath(QString::fromLatin1(name) + ".png");
        if (image.save(path)) {
            std::printf("%s\n", qPrintable(path));
        } else {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ++failures;
        }
        leave();
    };
    // Changes the page by setting the tab bar's currentIndex: 0 is the start page, 1 setup and 2
    // about, as the shot names show.
    auto tab = [&](int index) { item(view, "tabBar")->setProperty("currentIndex", index); };
    auto nothing = [] {};

    shot(
        "tab_start", [&] { tab(0); }, nothing);
    shot(
        "tab_setup", [&] { tab(1); }, nothing);
    // leave returns to the start page, because the shots that follow do not select a tab
    // themselves.
    shot(
        "tab_about", [&] { tab(2); }, [&] { tab(0); });
    shot(
        "tab_about_playing",
        [&] {
            window->about().set_sound_playing(true);
            tab(2);
        },
        [&] {
            window->about().set_sound_playing(false);
            tab(0);
        });
    shot(
        "error_bar",
        [&] {
            window->set_error_message_utf8(
                "No MAME executable! Please setup the path to your WebTV MAME executable.");
        },
        [&] { window->set_error_message({}); });
    shot(
        "busy",
        [&] {
            window->set_busy_text_utf8("Loading...");
            // A busy count of 1 shows the busy state; leave resets only the count and leaves the
            // text in place.
            window->set_busy_count(1);
        },
        [&] { window->set_busy_count(0); });
    shot(
        "unusable",
        [&] {
            window->set_mame_unusable(true);
            tab(0);
        },
        [&] { window->set_mame_unusable(false); });
    shot(
        "console",
        [&] {
            window->set_console_text_utf8(kConsoleSample);
            window->set_mame_running(true);
            window->set_console_scroll_trigger(1);
        },
        [&] { window->set_mame_running(false); });
    // The build-file dialog as "Choose" opens it with Pentrel usable, in a folder of sample files.
    QTemporaryDir samples;
    // Empty files that give the dialog's list entries for its filters to show or hide. The folder
    // and its files are removed when samples goes out of scope.
    for (const char* file :
         {"build2046.o", "approm.bin", "part000.rom", "part001.rom", "dt.json", "notes.txt"})
        QFile(samples.filePath(QString::fromLatin1(file))).open(QIODevice::WriteOnly);
    std::unique_ptr<QFileDialog> dialog;
    shot(
        "file_dialog",
        [&] {
            vx::FileDialogRequest request;
            request.start_folder = QFile::encodeName(samples.path()).toStdString();
            request.filters = vx::build_file_filters(true);
            request.palette = window->widget_palette();
            dialog = vx::make_qt_file_dialog(request);
            // Forces Qt's own widget dialog, which grab() can render into a pixmap.
            dialog->setOption(QFileDialog::DontUseNativeDialog);
            dialog->resize(640, 420);
            dialog->show();
            // Setting dialog_over makes shot paint the dialog onto the grab. leave clears it
            // before reset, so later shots never see a pointer to a deleted dialog.
            dialog_over = dialog.get();
        },
        [&] {
            dialog_over = nullptr;
            dialog.reset();
        });
    // MAME's own output, through the real runner.
    QTemporaryDir mame_dir;
    // The script goes into a temporary folder and gets mode 0755, so it can be run directly as the
    // MAME executable.
    const std::string fake_mame = mame_dir.filePath("mame").toStdString();
    {
        // The temporary ofstream is flushed and closed at the end of this statement, before chmod
        // runs and before the script is started.
        std::ofstream(fake_mame) << kFakeMame;
        ::chmod(fake_mame.c_str(), 0755);
    }
    std::optional<vx::MAMEStop> stop;
    shot(
        "console_running",
        [&] {
            // The path is set first, and then the launcher starts the run; the result of
            // start_mame is discarded.
            window->paths().set_mame_path_utf8(fake_mame);
            (void)vx::start_mame(*launcher);
            QEventLoop output;
            QTimer poll;
            // Checks every 10 ms for the script's last line in the console. The 10 s single shot
            // ends the wait even if that line never appears, and the grab then shows whatever
            // output has arrived.
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (window->console_text().contains(QStringLiteral("CONNECT 33600"))) output.quit();
            });
            poll.start(10);
            QTimer::singleShot(10000, &output, &QEventLoop::quit);
            output.exec();
        },
        [&] {
            // end_mame may return nothing. When it returns a stop handle, wait blocks until the
            // process has ended, and a 200 ms loop then handles the last events before the path is
            // cleared.
            stop = vx::end_mame(*launcher);
            if (stop) stop->wait();
            QEventLoop settle;
            QTimer::singleShot(200, &settle, &QEventLoop::quit);
            settle.exec();
            window->paths().set_mame_path_utf8("");
            window->set_mame_running(false);
        });
    // Last: the rows' hints would otherwise stay in the combos of the shots after it.
    shot(
        "tab_start_rows",
        [&] {
            // Each row holds three strings, and the last one is the value that the matching
            // set_selected_* call below selects.
            auto& options = window->mame_options();
            options.set_boxes_rows({{"Sony INT-W100 WebTV Internet Terminal", "", "wtv1sony"},
                                    {"Philips MAT960 WebTV Internet Terminal", "", "wtv1phil"},
                                    {"WebTV Plus Receiver", "", "wtv2sony"}});
            options.set_selected_box_utf8("wtv1sony");
            options.set_bootroms_rows({{"2046", "BootROM Flash Build", "bootrom_flash"},
                                       {"105", "WebTV Classic BootROM", "bootrom"}});
            options.set_selected_bootrom_utf8("bootrom_flash");
            options.set_approms_rows({{"", "AppROM Flash Build", "bank0_flash"}});
            options.set_selected_approm_utf8("bank0_flash");
            options.set_ssids_rows(
                {{"", "box type=MAME, box id=1193046, manufacture=Sony", "7112345600b0022f"}});
            options.set_selected_ssid_utf8("7112345600b0022f");
            options.set_ssid_manufactures_rows({{"Sony", "", "0x0000"}});
            options.set_selected_ssid_manufacture_utf8("0x0000");
            options.set_custom_options_utf8("-nothrottle");
            options.set_debug_mode(true);
            tab(0);
        },
        [&] { window->mame_options().set_initial_values(); });
    // Shuts the launcher down before the application object is destroyed at return.
    launcher->shut_down();
    // A single unsaved image makes the run exit with 1.
    return failures == 0 ? 0 : 1;
}
