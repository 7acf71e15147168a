// The platform choice from the live displays, and installing the Qt backend over a QApplication.
#include "platform/ui/qt/QtPlatform.h"

#include "platform/ui/qt/QtBackend.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QStyle>
#include <QStyleFactory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace ui {

namespace {

std::unique_ptr<QApplication> g_application;
std::unique_ptr<tcQtBackend> g_qtBackend;

std::string g_displayProblem;

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool LocalDisplaySocketExists(const std::string& display) {
    // ":N" and ":N.S" are served through /tmp/.X11-unix/XN; other forms are not checked here.
    if (display[0] != ':') {
        return true;
    }
    std::string number;
    for (std::size_t i = 1; i < display.size() && display[i] >= '0' && display[i] <= '9'; ++i) {
        number += display[i];
    }
    if (number.empty()) {
        return false;
    }
    struct stat info {};
    return ::stat(("/tmp/.X11-unix/X" + number).c_str(), &info) == 0;
}

/// The compositor's socket as libwayland-client finds it: an absolute WAYLAND_DISPLAY as it
/// stands, a name under XDG_RUNTIME_DIR. Empty when there is none to try.
std::string WaylandSocketPath(const std::string& name) {
    if (name.empty() || name[0] == '/') {
        return name;
    }
    const std::string runtime = Variable("XDG_RUNTIME_DIR");
    return runtime.empty() ? std::string() : runtime + '/' + name;
}

/// A socket file stays behind when its compositor dies, so only a connection tells.
bool SocketAnswers(const std::string& path) {
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool answers =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answers;
}

bool HasWaylandPlugin() {
    QStringList folders = QCoreApplication::libraryPaths();
    folders.append(QLibraryInfo::path(QLibraryInfo::PluginsPath));
    for (const QString& folder : folders) {
        if (QDir(folder + "/platforms").entryList({"libqwayland-*.so"}, QDir::Files).size() > 0) {
            return true;
        }
    }
    return false;
}

} // namespace

tcDisplayFacts ReadDisplayFacts() {
    tcDisplayFacts facts;
    facts.qpaPlatform = Variable("QT_QPA_PLATFORM");
    facts.waylandDisplay = Variable("WAYLAND_DISPLAY");
    facts.waylandLive = SocketAnswers(WaylandSocketPath(facts.waylandDisplay));
    facts.waylandPlugin = HasWaylandPlugin();
    facts.display = Variable("DISPLAY");
    facts.x11Live = !facts.display.empty() && LocalDisplaySocketExists(facts.display);
    return facts;
}

namespace {

/// Whether a platform named in QT_QPA_PLATFORM (its name before any ":options") can start:
/// the two desktop ones need their display, the others (offscreen, vnc, ...) need none.
bool CanStart(std::string_view entry, const tcDisplayFacts& facts) {
    const std::string_view name = entry.substr(0, entry.find(':'));
    if (name.starts_with("wayland")) {
        return facts.waylandLive && facts.waylandPlugin;
    }
    if (name == "xcb") {
        return facts.x11Live;
    }
    return !name.empty();
}

} // namespace

std::string ChoosePlatform(const tcDisplayFacts& facts, std::string& problem) {
    problem.clear();
    if (!facts.qpaPlatform.empty()) {
        // Qt tries a list "a;b" in order and aborts when none starts: the first that can start.
        std::string_view list = facts.qpaPlatform;
        while (!list.empty()) {
            const std::size_t end = list.find(';');
            const std::string_view entry = list.substr(0, end);
            if (CanStart(entry, facts)) {
                return std::string(entry);
            }
            list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        }
        problem = "QT_QPA_PLATFORM names '" + facts.qpaPlatform + "', which cannot start here";
        return {};
    }
    if (CanStart("wayland", facts)) {
        return "wayland";
    }
    if (facts.x11Live) {
        return "xcb";
    }
    if (facts.waylandLive) {
        problem = "the desktop is a Wayland session without X11 (XWayland), and Qt's Wayland "
                  "platform plugin is not installed (Debian package qt6-wayland: sudo apt "
                  "install qt6-wayland)";
    } else if (!facts.waylandDisplay.empty()) {
        problem = "WAYLAND_DISPLAY names '" + facts.waylandDisplay +
                  "', where no Wayland compositor answers";
        if (!facts.display.empty()) {
            problem += ", and DISPLAY names '" + facts.display + "', which has no X server";
        }
    } else if (!facts.display.empty()) {
        problem = "DISPLAY names '" + facts.display + "', which has no X server";
    } else {
        problem = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    }
    return {};
}

bool IsDisplayAvailable() {
    std::string problem;
    return !ChoosePlatform(ReadDisplayFacts(), problem).empty();
}

const std::string& DisplayProblem() {
    return g_displayProblem;
}

bool InstallQtBackend(int& argc, char** argv) {
    if (g_qtBackend) {
        return true;
    }
    if (QApplication::instance() == nullptr) {
        const std::string platform = ChoosePlatform(ReadDisplayFacts(), g_displayProblem);
        if (platform.empty()) {
            return false;
        }
        ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
        g_application = std::make_unique<QApplication>(argc, argv);
    }
    // The classic three-dimensional look the templates were drawn for, on every desktop.
    if (QStyle* classic = QStyleFactory::create("Windows")) {
        QApplication::setStyle(classic);
        QApplication::setPalette(classic->standardPalette());
    }
    g_qtBackend = std::make_unique<tcQtBackend>();
    SetBackend(g_qtBackend.get());
    return true;
}

void RemoveQtBackend() {
    if (!g_qtBackend) {
        return;
    }
    if (&GetBackend() == g_qtBackend.get()) {
        SetBackend(nullptr);
    }
    g_qtBackend.reset();
    g_application.reset();
}

tcQtBackend* QtBackend() {
    return g_qtBackend.get();
}

} // namespace ui
