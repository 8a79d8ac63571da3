/*
 * Keeps one desktop-entry file that both switches start at login on and names the program to
 * start; the registration isn't cached, so a query reads the file again. Reading takes the Exec
 * line through unescapeValue() and firstArgument(), then searches PATH for a bare name.
 * setEnabled() writes that line through quotedExec(), which has to stay the inverse of those two
 * steps. AutostartLoginItem puts the static functions behind the service interface and adds the
 * check at start, which compares the registered program with its own executable before it rewrites
 * anything.
 */
#include "LoginItem.h"

#include "AtomicFile.h"
#include "BuildInfo.h"
#include "StandardPaths.h"

#include <QCoreApplication>

#include <cstdlib>
#include <sstream>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace tavro {
namespace {

// Lets the exact comparisons in isSwitchedOn() match a file with CRLF endings or stray spaces:
// "Hidden=true" followed by a space and a CR becomes "Hidden=true".
std::string trimmedLine(std::string line)
{
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// A value as the desktop-entry format stores it: \s \n \t \r \\ stand for
// their characters; any other backslash is kept for the Exec quoting below.
std::string unescapeValue(std::string_view value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has no partner and is kept, which also keeps value[i + 1] in
        // range below.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[i + 1]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            out += value[i];
            out += value[i + 1];
            break;
        }
        // Steps over the pair's second character so that it can't start another escape: \\s gives
        // \s, not a backslash and a space.
        ++i;
    }
    return out;
}

// The first argument of an Exec value: a quoted one (where \ takes the next
// character as it is) or a run of characters up to a space; %% is a %.
std::optional<std::string> firstArgument(const std::string& exec)
{
    std::size_t i = exec.find_first_not_of(" \t");
    if (i == std::string::npos)
        return std::nullopt;
    std::string arg;
    if (exec[i] == '"') {
        // Starts past the opening quote. An escaped quote is consumed in the body and so doesn't
        // end the loop.
        for (++i; i < exec.size() && exec[i] != '"'; ++i) {
            if (exec[i] == '\\' && i + 1 < exec.size())
                ++i;
            arg += exec[i];
        }
        if (i == exec.size())
            return std::nullopt; // never closed
    } else {
        for (; i < exec.size() && exec[i] != ' ' && exec[i] != '\t'; ++i)
            arg += exec[i];
    }
    // Searching on from at + 1 leaves the kept % out of the next match, so each pair gives one:
    // %%%% becomes %%, not %.
    for (auto at = arg.find("%%"); at != std::string::npos; at = arg.find("%%", at + 1))
        arg.erase(at, 1);
    return arg;
}

// Takes the first PATH folder that holds a runnable file of this name. When none does, or PATH is
// unset, the bare name comes back.
std::filesystem::path onPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && isRunnableProgram(std::filesystem::path(dir) / name))
            return std::filesystem::path(dir) / name;
    return name;
}

// One quoted argument, escaped for the quoting and then for the value.
std::string quotedExec(const std::string& program)
{
    std::string quoted = "\"";
    // program() undoes two layers, so both are applied here. A quote is stored as \\", which
    // unescapeValue() turns into \" and firstArgument() into ". A backslash is stored as four,
    // which become two and then one. A percent sign is doubled only, since the backslash layers
    // don't touch it.
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$')
            quoted += "\\\\";
        else if (c == '\\')
            quoted += "\\\\\\";
        else if (c == '%')
            quoted += '%';
        quoted += c;
    }
    return quoted + '"';
}

bool sameProgram(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code ec;
    // Different paths to one file, such as a link and its target, count as the same program. With
    // the error code a missing file gives false instead of an exception.
    return a == b || std::filesystem::equivalent(a, b, ec);
}

class AutostartLoginItem : public LoginItemService {
public:
    explicit AutostartLoginItem(std::filesystem::path executable) : executable_(std::move(executable)) {}

    bool isEnabled() const override { return LoginItem::isEnabled(); }
    std::optional<std::string> setEnabled(bool enabled) override
    {
        return LoginItem::setEnabled(enabled, executable().string());
    }

    Repair repairAtStart() override
    {
        // Switched off by the user: theirs to switch on again.
        if (!LoginItem::isSwitchedOn())
            return {};
        const auto self = executable();
        const auto program = LoginItem::program();
        // An entry without a usable Exec line names no program and counts as gone too.
        const bool gone = !program || !isRunnableProgram(*program);
        // Another copy (a checkout's build, an earlier prefix) gives way to an installed one.
        const bool elsewhere = !gone && !sameProgram(*program, self) && isInstalledProgram(self);
        // Any copy takes over an entry whose program is gone, but only an installed one replaces a
        // program that still runs. Started from a build folder, the app leaves a working
        // /usr/bin/tavro entry alone.
        if (!gone && !elsewhere)
            return {};
        Repair repair;
        if (auto error = LoginItem::setEnabled(true, self.string()))
            repair.error = error;
        else
            repair.rewrittenTo = self.string();
        return repair;
    }

private:
    std::filesystem::path executable() const
    {
        if (!executable_.empty())
            return executable_;
        // Qt can tell the running program's path only once the application object exists. The bare
        // name below is the last resort, which program() resolves through PATH.
        if (QCoreApplication::instance())
            return QCoreApplication::applicationFilePath().toStdString();
        return "tavro";
    }

    std::filesystem::path executable_;
};

} // namespace

std::filesystem::path LoginItem::entryPath() { return configFolder() / "autostart" / "tavro.desktop"; }

bool LoginItem::isSwitchedOn()
{
    auto text = readWholeFile(entryPath());
    if (!text)
        return false;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        line = trimmedLine(line);
        // Either key turns the entry off for the session manager.
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
            return false;
    }
    return true;
}

bool LoginItem::isEnabled()
{
    if (!isSwitchedOn())
        return false;
    const auto exe = program();
    return exe && isRunnableProgram(*exe);
}

std::optional<std::filesystem::path> LoginItem::program()
{
    auto text = readWholeFile(entryPath());
    if (!text)
        return std::nullopt;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        line = trimmedLine(line);
        if (line.rfind("Exec=", 0) != 0)
            continue;
        // The value's escapes come off before the quoting is read, the reverse of how quotedExec()
        // nests them. The first Exec line decides, as every path from here returns.
        const auto arg = firstArgument(unescapeValue(std::string_view(line).substr(5)));
        if (!arg || arg->empty())
            return std::nullopt;
        if (arg->find('/') == std::string::npos)
            return onPath(*arg);
        return std::filesystem::path(*arg);
    }
    return std::nullopt;
}

std::optional<std::string> LoginItem::setEnabled(bool enabled, const std::string& executable)
{
    const auto path = entryPath();
    std::error_code ec;
    if (!enabled) {
        // Removing a file that isn't there sets no error, so switching off twice succeeds.
        std::filesystem::remove(path, ec);
        if (ec)
            return ec.message();
        return std::nullopt;
    }
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec)
        return ec.message();
    // Exec takes a quoted path so spaces survive the desktop-entry parser.
    const std::string entry = "[Desktop Entry]\nType=Application\nName=Tavro\nIcon=" TAVRO_APP_ID "\nExec="
        + quotedExec(executable) + "\nX-GNOME-Autostart-enabled=true\nHidden=false\n";
    return writeFileAtomically(path, entry, 0644);
}

bool isRunnableProgram(const std::filesystem::path& program)
{
    std::error_code ec;
    // Folders can carry the execute bit too, hence the test for a regular file. Both tests follow
    // symbolic links, and a missing file gives false.
    return std::filesystem::is_regular_file(program, ec) && ::access(program.c_str(), X_OK) == 0;
}

bool isInstalledProgram(const std::filesystem::path& executable)
{
    // For /usr/bin/tavro this is /usr/bin, and the desktop entry is then looked for in
    // /usr/share/applications.
    const auto bin = executable.parent_path();
    std::error_code ec;
    return bin.filename() == "bin"
        && std::filesystem::is_regular_file(bin.parent_path() / "share" / "applications" / (TAVRO_APP_ID ".desktop"),
                                            ec);
}

std::shared_ptr<LoginItemService> autostartLoginItem(std::filesystem::path executable)
{
    return std::make_shared<AutostartLoginItem>(std::move(executable));
}

} // namespace tavro
