/*
 * Shared test helpers: they read and write the configuration file of an ExeFolder and write
 * executable shell scripts with a fixed PATH. A fake MAME is one such script that prints a saved
 * machine-list file when called with -listxml. Machine lists are rendered through xml_escape, and
 * configuration text is assembled with toml_quote. ScopedEnv sets an environment variable and puts
 * the previous state back when it is destroyed.
 */
#include "support/fake_mame.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vx::test {

namespace fs = std::filesystem;

void ExeFolder::write_config(const std::string& toml) const
{
    // Replaces the whole file; the folder must already exist.
    std::ofstream out(config_path(), std::ios::binary | std::ios::trunc);
    out << toml;
}

std::string ExeFolder::read_config() const
{
    std::ifstream in(config_path(), std::ios::binary);
    // A missing or unreadable file gives "", the same as an empty one.
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string write_script(const fs::path& dir, const std::string& name, const std::string& body)
{
    const fs::path file = dir / name;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        // A fixed PATH keeps the script's commands independent of the caller's environment.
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
    // With any other first argument the script prints nothing.
    return write_script(dir, name,
                        "if [ \"$1\" = \"-listxml\" ]; then cat '" + list.string() + "'; fi\n");
}

std::string xml_escape(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        // Apostrophes pass through unchanged, so the result fits double-quoted attributes only:
        // a"b becomes a&quot;b.
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string machine_list_xml(const std::vector<FakeMachine>& machines)
{
    std::string xml =
        "<?xml version=\"1.0\"?>\n<mame build=\"0.0 (test)\" debug=\"no\" "
        "mameconfig=\"10\">\n";
    for (const auto& m : machines) {
        xml += "\t<machine name=\"" + xml_escape(m.name) + "\" sourcefile=\"webtv.cpp\"";
        if (!m.runnable.empty()) xml += " runnable=\"" + xml_escape(m.runnable) + "\"";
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
        // Only quotes and backslashes get a backslash: a"b becomes "a\"b" and other characters are
        // copied as they are.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string config_toml(const std::string& mame_path, const std::string& option_lines)
{
    return "[paths]\nmame_path = " + toml_quote(mame_path) + "\n\n[mame_options]\n" + option_lines;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name)
{
    // Records whether the variable existed so the destructor can tell restoring from removing.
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
