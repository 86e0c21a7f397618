// Measures what loads of the machine list leave in memory once they have ended.
//   reload_bench [--reloads N] FILE
// Runs the launcher's own window (offscreen unless QT_QPA_PLATFORM says otherwise) with a
// vexillo.toml whose MAME is a script that prints FILE, and loads it N + 1 times one after the
// other through the real config_populator, as a settings save does. After each load, once the
// busy indicator is down and the window has been idle for a second, it prints the resident
// memory; the last line gives the first load's cost and what the N reloads added, in MB.

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/handler_table.h"
#include "app/launcher.h"
#include "app/populate.h"
#include "support/proc_status.h"

Q_IMPORT_QML_PLUGIN(VexilloPlugin)

namespace {

namespace fs = std::filesystem;

// Resident memory (VmRSS) in MB.
double rss_mb() { return vx::test::status_mb("VmRSS"); }

// Runs the event loop for `ms` milliseconds, or until `done` holds when it is given.
template <typename Done>
void run_events(int ms, Done done)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms && !done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ::usleep(5000);
    }
}

int usage()
{
    std::fprintf(stderr, "usage: reload_bench [--reloads N] FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    int reloads = 5;
    if (argc == 4 && std::strcmp(argv[1], "--reloads") == 0) {
        reloads = std::atoi(argv[2]);
        argc -= 2;
        argv += 2;
    }
    if (argc != 2 || argv[1][0] == '-' || reloads < 0) return usage();
    const fs::path list = fs::absolute(argv[1]);
    if (!fs::is_regular_file(list)) {
        std::fprintf(stderr, "cannot read %s\n", list.c_str());
        return 1;
    }

    char pattern[] = "/tmp/vexillo-reload-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path dir = pattern;
    fs::create_directory(dir / "bin");
    const fs::path mame = dir / "mame";
    std::ofstream(mame) << "#!/bin/sh\nexec cat '" << list.string() << "'\n";
    fs::permissions(mame, fs::perms::owner_all);
    std::ofstream(dir / "bin" / "vexillo.toml")
        << "[paths]\nmame_path = \"" << mame.string() << "\"\n[mame_options]\n";

    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qt_argc = 1;
    char* qt_argv[] = {argv[0], nullptr};
    QApplication app(qt_argc, qt_argv);
    vx::LauncherServices services = vx::LauncherServices::system();
    services.exe_path = [exe = dir / "bin" / "vexillo"] { return std::optional<fs::path>(exe); };
    auto made = vx::Launcher::make(std::move(services));
    if (auto* error = std::get_if<vx::UiError>(&made)) {
        std::fprintf(stderr, "%s\n", error->message.c_str());
        return 1;
    }
    auto launcher = std::get<std::shared_ptr<vx::Launcher>>(std::move(made));
    vx::MainWindow* window = &launcher->window();
    register_handlers(*launcher);
    window->window()->show();
    run_events(1000, [] { return false; });

    const double start = rss_mb();
    std::printf("window shown, no load: rss_mb=%.1f\n", start);
    double first = 0, last = 0;
    for (int i = 0; i <= reloads; ++i) {
        vx::start_config_populator(*launcher);
        run_events(60000, [&] { return window->busy_count() > 0; });
        run_events(600000, [&] { return window->busy_count() == 0; });
        run_events(1000, [] { return false; });
        last = rss_mb();
        if (i == 0) first = last;
        std::printf("load %d: boxes=%lld rss_mb=%.1f\n", i + 1,
                    static_cast<long long>(window->mame_options().boxes_rows().size()), last);
        std::fflush(stdout);
    }
    std::printf("first_load_mb=%.1f reloads=%d reloads_added_mb=%.1f\n", first - start, reloads,
                last - first);
    std::fflush(stdout);
    launcher->shut_down();
    fs::remove_all(dir);
    return 0;
}
