#include "controller/support/controller_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "main/populate.h"
#include "platform/exe_path.h"

namespace vx::test {

namespace fs = std::filesystem;

ExeFolder::ExeFolder() { set_exe_path_for_tests(path() / "vexillo"); }

ExeFolder::~ExeFolder() { reset_exe_path_for_tests(); }

void ExeFolder::write_config(const std::string& toml) const
{
    std::ofstream out(config_path(), std::ios::binary | std::ios::trunc);
    out << toml;
}

std::string ExeFolder::read_config() const
{
    std::ifstream in(config_path(), std::ios::binary);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string write_script(const fs::path& dir, const std::string& name, const std::string& body)
{
    const fs::path file = dir / name;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << "#!/bin/sh\nPATH=/usr/local/bin:/usr/bin:/bin; export PATH\n" << body;
    }
    ::chmod(file.c_str(), 0755);
    return file.string();
}

std::string write_fake_mame(const fs::path& dir, const std::string& xml, const std::string& name)
{
    const fs::path list = dir / (name + ".xml");
    {
        std::ofstream out(list, std::ios::binary | std::ios::trunc);
        out << xml;
    }
    return write_script(dir, name,
                        "if [ \"$1\" = \"-listxml\" ]; then cat '" + list.string() + "'; fi\n");
}

std::string xml_escape(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}


std::string machine_list_xml(const std::vector<FakeMachine>& machines)
{
    std::string xml = "<?xml version=\"1.0\"?>\n<mame build=\"0.0 (test)\" debug=\"no\" "
                      "mameconfig=\"10\">\n";
    for (const auto& m : machines) {
        xml += "\t<machine name=\"" + xml_escape(m.name) + "\" sourcefile=\"webtv.cpp\"";
        if (!m.runnable.empty())
            xml += " runnable=\"" + xml_escape(m.runnable) + "\"";
        xml += ">\n\t\t<description>" + xml_escape(m.description) + "</description>\n";
        xml += "\t\t<year>1996</year>\n\t\t<manufacturer>Test</manufacturer>\n";
        if (m.with_biosset)
            xml += "\t\t<biosset name=\"bootrom\" description=\"BootROM\" default=\"yes\"/>\n";
        xml += "\t</machine>\n";
    }
    xml += "</mame>\n";
    return xml;
}

std::string fixture(const std::string& name) { return std::string(VX_FIXTURES_DIR) + "/" + name; }

std::string toml_quote(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string config_toml(const std::string& mame_path, const std::string& option_lines)
{
    return "[paths]\nmame_path = " + toml_quote(mame_path) + "\n\n[mame_options]\n" + option_lines;
}

std::shared_ptr<MainWindow> make_window()
{
    auto made = MainWindow::make();
    if (auto* error = std::get_if<UiError>(&made)) {
        ADD_FAILURE() << "cannot make the window: " << error->message;
        return nullptr;
    }
    return std::get<std::shared_ptr<MainWindow>>(std::move(made));
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout.count());
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
        QThread::msleep(1);
    }
    return true;
}

void drain_events()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

BusyRecorder::BusyRecorder(MainWindow& window) : window_(window)
{
    count_connection_ = QObject::connect(&window, &MainWindow::busy_countChanged, [this] {
        changes_.push_back({Change::count, window_.busy_count(), {}});
    });
    text_connection_ = QObject::connect(&window, &MainWindow::busy_textChanged, [this] {
        changes_.push_back({Change::text, 0, window_.busy_text_utf8()});
    });
}

BusyRecorder::~BusyRecorder()
{
    QObject::disconnect(count_connection_);
    QObject::disconnect(text_connection_);
}

std::vector<int> BusyRecorder::counts() const
{
    std::vector<int> out;
    for (const auto& c : changes_)
        if (c.kind == Change::count)
            out.push_back(c.count_value);
    return out;
}

std::vector<std::string> BusyRecorder::texts() const
{
    std::vector<std::string> out;
    for (const auto& c : changes_)
        if (c.kind == Change::text)
            out.push_back(c.text_value);
    return out;
}

bool BusyRecorder::settled() const { return settled_times(1); }

bool BusyRecorder::settled_times(int times) const
{
    int closed = 0;
    bool raised = false;
    for (int value : counts()) {
        if (value > 0)
            raised = true;
        else if (raised) {
            ++closed;
            raised = false;
        }
    }
    return closed >= times && window_.busy_count() == 0;
}

bool load_and_wait(MainWindow& window)
{
    BusyRecorder busy(window);
    start_config_populator(window.weak());
    return wait_until([&] { return busy.settled(); });
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name)
{
    if (const char* old = std::getenv(name)) {
        had_ = true;
        old_ = old;
    }
    ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv()
{
    if (had_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

}  // namespace vx::test
