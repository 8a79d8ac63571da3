#include "LoginItem.h"

#include "AtomicFile.h"
#include "StandardPaths.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <system_error>

namespace tavro {

std::filesystem::path LoginItem::entryPath() { return configFolder() / "autostart" / "tavro.desktop"; }

bool LoginItem::isEnabled()
{
    auto text = readWholeFile(entryPath());
    if (!text)
        return false;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.pop_back();
        // Either key turns the entry off for the session manager.
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
            return false;
    }
    return true;
}

std::optional<std::string> LoginItem::setEnabled(bool enabled, const std::string& executable)
{
    const auto path = entryPath();
    std::error_code ec;
    if (!enabled) {
        std::filesystem::remove(path, ec);
        if (ec)
            return ec.message();
        return std::nullopt;
    }
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec)
        return ec.message();
    // Exec takes a quoted path so spaces survive the desktop-entry parser.
    std::string quoted = "\"";
    for (char c : executable) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    const std::string entry = "[Desktop Entry]\nType=Application\nName=Tavro\nExec=" + quoted
                              + "\nX-GNOME-Autostart-enabled=true\nHidden=false\n";
    return writeFileAtomically(path, entry, 0644);
}

namespace {

class AutostartLoginItem : public LoginItemService {
public:
    bool isEnabled() const override { return LoginItem::isEnabled(); }
    std::optional<std::string> setEnabled(bool enabled) override
    {
        const QString exe =
            QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QStringLiteral("tavro");
        return LoginItem::setEnabled(enabled, exe.toStdString());
    }
};

} // namespace

std::shared_ptr<LoginItemService> autostartLoginItem() { return std::make_shared<AutostartLoginItem>(); }

} // namespace tavro
