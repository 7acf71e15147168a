// The Qt backend: template dialogs as widgets, the message queue over the Qt event loop.
#include "platform/ui/qt/QtBackend.h"

#include "platform/ui/Gdi.h"
#include "platform/ui/qt/QtLook.h"
#include "platform/ui/qt/QtWidgets.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ui {

namespace {

/// Passes over the pending events before the queue is looked at: enough for chains of posted
/// events, bounded so that a busy timer cannot hold the program.
constexpr int MAX_EVENT_PASSES = 32;

/// Size of the icon drawn by DrawIcon and shown by icon controls (SM_CXICON x SM_CYICON).
constexpr int ICON_SIZE = 32;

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

Qt::WindowFlags DialogFlags(uint32_t style, bool owned) {
    Qt::WindowFlags flags = owned ? Qt::Dialog : Qt::Window;
    // The templates have no sizing border and no maximise box: a fixed size, and no maximise
    // button where the window manager honours the flags.
    flags |= Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint;
    if ((style & WS_CAPTION) == WS_CAPTION) {
        flags |= Qt::WindowTitleHint;
    }
    if ((style & WS_SYSMENU) != 0) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if ((style & WS_MINIMIZEBOX) != 0) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    return flags;
}

QMessageBox::Icon BoxIcon(UINT type) {
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

struct tcBoxButtons {
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    QMessageBox::StandardButton escapeButton;
};

tcBoxButtons BoxButtons(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, QMessageBox::Cancel};
    case win32::MB_YESNOCANCEL:
        return {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes,
                QMessageBox::Cancel};
    case MB_YESNO:
        // The classic box cannot be closed without an answer; Escape here is the safe No.
        return {QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::No};
    default:
        return {QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok};
    }
}

int BoxAnswer(QMessageBox::StandardButton button, UINT type) {
    switch (button) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    case QMessageBox::Cancel:
        return IDCANCEL;
    default:
        // Closed some other way: the escape answer of the buttons shown.
        return BoxAnswer(BoxButtons(type).escapeButton, type);
    }
}

QWidget* TopLevelOf(QWidget* widget) {
    return widget != nullptr ? widget->window() : nullptr;
}

/// Names the owner to the window system as the window's transient parent, so that a compositor
/// that places windows itself (Wayland) centres the window over it and keeps it above.
void SetTransientParent(QWidget& window, QWidget* owner) {
    if (owner == nullptr) {
        return;
    }
    window.winId(); // creates the QWindow
    if (QWindow* handle = window.windowHandle()) {
        handle->setTransientParent(owner->window()->windowHandle());
    }
}

/// The flags of a message box (its size is fixed by QMessageBox): title and close button, no
/// maximise button.
constexpr Qt::WindowFlags BOX_FLAGS = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                      Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

void CentreOn(QWidget& window, const QRect& area) {
    const QSize size = window.frameSize().isEmpty() ? window.size() : window.frameSize();
    window.move(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2);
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

tcQtBackend::tcQtBackend() {
    m_focusWatch =
        QObject::connect(qApp, &QApplication::focusChanged, [this](QWidget* old, QWidget* now) {
            for (const QWidget* widget : {old, now}) {
                if (const tcQtWindow* record = Find(Handle(widget))) {
                    UpdateDefaultLook(record->dialog != nullptr ? record->dialog : record->handle);
                }
            }
        });
}

tcQtBackend::~tcQtBackend() {
    QObject::disconnect(m_focusWatch);
    // Newest first, so that owned windows go before their owners.
    for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it) {
        if (it->second->dialogTemplate != nullptr) {
            DeleteWidget(*it->second);
        }
    }
}

HWND tcQtBackend::NewHandle() {
    return reinterpret_cast<HWND>(m_nextHandle++);
}

tcQtWindow* tcQtBackend::FindRecord(HWND window) {
    auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : it->second.get();
}

const tcQtWindow* tcQtBackend::Find(HWND window) const {
    auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : it->second.get();
}

QWidget* tcQtBackend::Widget(HWND window) const {
    const tcQtWindow* record = Find(window);
    return record != nullptr && !record->destroyed ? record->widget.data() : nullptr;
}

HWND tcQtBackend::Handle(const QWidget* widget) const {
    if (widget == nullptr) {
        return nullptr;
    }
    for (const auto& [handle, record] : m_windows) {
        if (!record->destroyed && record->widget == widget) {
            return handle;
        }
    }
    return nullptr;
}

HWND tcQtBackend::FindDialog(int templateId) const {
    HWND found = nullptr;
    for (const auto& [handle, record] : m_windows) {
        if (!record->destroyed && record->dialogTemplate != nullptr &&
            record->dialogTemplate->id == templateId) {
            found = handle; // handles grow, so the last one is the newest
        }
    }
    return found;
}

HWND tcQtBackend::CreateDialogWindow(const DialogTemplate& dialog, HWND owner) {
    // A dialog without an owner while windows are shown is a modal one run over them (the About
    // box): it belongs to the window in front, as a classic modal dialog takes the main window,
    // and takes the input of every other window until it goes.
    const bool modal = owner == nullptr && TopmostShown() != nullptr;
    if (modal) {
        owner = Handle(TopmostShown());
    }
    QWidget* ownerWidget = TopLevelOf(Widget(owner));
    const HWND handle = NewHandle();
    auto record = std::make_unique<tcQtWindow>();
    record->handle = handle;
    record->owner = owner;
    record->dialogTemplate = &dialog;
    record->text = std::string(dialog.caption);
    record->style = dialog.style & ~WS_VISIBLE;

    auto* widget = new qt::tcDialogWidget(*this, handle, ownerWidget,
                                          DialogFlags(dialog.style, ownerWidget != nullptr));
    record->widget = widget;
    const QFont font = qt::MapFont({std::string(dialog.fontFace), dialog.fontPoints * 10});
    widget->setFont(font);
    widget->setWindowTitle(qt::ToQString(dialog.caption));
    const qt::tcDialogUnits units(font);
    // DS_MODALFRAME without a sizing border: the size is the template's.
    widget->setFixedSize(units.X(dialog.cx), units.Y(dialog.cy));
    new qt::tcFixedSizeGuard(*widget);
    if (modal) {
        widget->setWindowModality(Qt::ApplicationModal);
    }
    SetTransientParent(*widget, ownerWidget);

    tcQtWindow& stored = *record;
    m_windows.emplace(handle, std::move(record));
    for (const ControlTemplate& control : dialog.controls) {
        CreateControl(stored, control, *widget, units);
    }

    const QScreen* screen =
        ownerWidget != nullptr ? ownerWidget->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        // Centred on the screen (DS_CENTER); a dialog without it has no place of its own in
        // the templates, and the middle of the screen is where people look.
        CentreOn(*widget, screen->availableGeometry());
    }
    return handle;
}

void tcQtBackend::CreateControl(tcQtWindow& dialog, const ControlTemplate& control, QWidget& parent,
                                const qt::tcDialogUnits& units) {
    const HWND handle = NewHandle();
    auto record = std::make_unique<tcQtWindow>();
    record->handle = handle;
    record->dialog = dialog.handle;
    record->controlTemplate = &control;
    record->text = std::string(control.text);
    record->style = control.style | WS_VISIBLE;

    const HWND dialogHandle = dialog.handle;
    QRect area = units.Rect(control.x, control.y, control.cx, control.cy);
    QWidget* widget = nullptr;
    switch (control.kind) {
    case ControlKind::Text: {
        auto* label = new QLabel(&parent);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setText(qt::StaticText(control.text));
        widget = label;
        break;
    }
    case ControlKind::Bitmap:
    case ControlKind::Icon: {
        // A picture control takes the size of its picture (and of its edge), whatever the
        // template says.
        const bool sunken = (control.style & SS_SUNKEN) != 0;
        if (const ImageResource* image = FindImageResource(control.imageId)) {
            const int edge = sunken ? 2 : 0;
            const QSize size =
                image->isIcon ? QSize(ICON_SIZE, ICON_SIZE) : QSize(image->width, image->height);
            area.setSize(size + QSize(edge, edge));
        }
        widget = new qt::tcPictureWidget(control.imageId, sunken, &parent);
        break;
    }
    case ControlKind::GroupBox:
        widget = new QGroupBox(qt::DisplayText(control.text), &parent);
        break;
    case ControlKind::PushButton: {
        auto* button = new QPushButton(qt::DisplayText(control.text), &parent);
        // Only the button drawn as the default is an auto-default one: the style then draws
        // the dark frame around it, and a focused one takes Enter itself (UpdateDefaultLook).
        const bool isDefault = (control.style & BS_DEFPUSHBUTTON) != 0;
        button->setAutoDefault(isDefault);
        button->setDefault(isDefault);
        const int id = control.id;
        QObject::connect(button, &QPushButton::clicked,
                         [this, dialogHandle, id] { PostCommand(dialogHandle, id); });
        widget = button;
        break;
    }
    case ControlKind::CheckBox: {
        auto* box = new QCheckBox(qt::DisplayText(control.text), &parent);
        const int id = control.id;
        QObject::connect(box, &QCheckBox::clicked,
                         [this, dialogHandle, id] { PostCommand(dialogHandle, id); });
        widget = box;
        break;
    }
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(&parent);
        edit->setFrame((control.style & WS_BORDER) != 0);
        edit->setText(qt::ToQString(control.text));
        widget = edit;
        break;
    }
    case ControlKind::Progress: {
        auto* bar = new QProgressBar(&parent);
        bar->setTextVisible(false);
        bar->setRange(0, 100);
        bar->setValue(0);
        widget = bar;
        break;
    }
    }
    widget->setGeometry(area);
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        qt::FitStaticText(*label);
    }
    if ((control.style & WS_TABSTOP) == 0 && widget->focusPolicy() != Qt::NoFocus) {
        widget->setFocusPolicy(Qt::ClickFocus);
    }
    if ((control.style & WS_DISABLED) != 0) {
        widget->setEnabled(false);
    }
    record->widget = widget;
    dialog.controls.push_back(handle);
    m_windows.emplace(handle, std::move(record));
}

void tcQtBackend::DeleteWidget(tcQtWindow& record) {
    QWidget* widget = record.widget.data();
    record.widget = nullptr;
    if (widget == nullptr) {
        return;
    }
    const bool wasActive = widget->isWindow() && widget->isActiveWindow();
    widget->hide();
    if (wasActive) {
        ActivateTopmost();
    }
    if (record.handle == m_paintWindow) {
        widget->deleteLater(); // its paint event is still running
    } else {
        delete widget;
    }
}

void tcQtBackend::DestroyWindow(HWND window) {
    tcQtWindow* record = FindRecord(window);
    if (record == nullptr || record->destroyed) {
        return;
    }
    std::vector<HWND> owned;
    for (const auto& [handle, other] : m_windows) {
        if (other->owner == window && !other->destroyed) {
            owned.push_back(handle);
        }
    }
    for (HWND handle : owned) {
        DestroyWindow(handle);
    }
    const std::vector<HWND> controls = record->controls;
    for (HWND control : controls) {
        ui::SendMessage(control, WM_DESTROY, 0, 0);
        if (tcQtWindow* item = FindRecord(control)) {
            item->destroyed = true;
        }
    }
    ui::SendMessage(window, WM_DESTROY, 0, 0);
    record = FindRecord(window);
    record->destroyed = true;
    record->style &= ~WS_VISIBLE;
    // The dialog's widget takes its controls' widgets with it.
    DeleteWidget(*record);
    for (HWND control : controls) {
        FindRecord(control)->widget = nullptr;
    }
}

HWND tcQtBackend::GetDlgItem(HWND dialog, int id) const {
    const tcQtWindow* record = Find(dialog);
    if (record == nullptr) {
        return nullptr;
    }
    for (HWND control : record->controls) {
        const tcQtWindow* item = Find(control);
        if (item != nullptr && item->controlTemplate->id == id) {
            return control;
        }
    }
    return nullptr;
}

void tcQtBackend::ShowWindow(HWND window, int command) {
    tcQtWindow* record = FindRecord(window);
    QWidget* widget = Widget(window);
    if (record == nullptr || widget == nullptr) {
        return;
    }
    if (command == SW_HIDE) {
        const bool wasActive = widget->isActiveWindow();
        widget->hide();
        record->style &= ~WS_VISIBLE;
        if (wasActive) {
            ActivateTopmost();
        }
        return;
    }
    record->style |= WS_VISIBLE;
    if (!widget->isWindow()) {
        widget->show();
        return;
    }
    switch (command) {
    case SW_SHOWMAXIMIZED:
        // A maximised dialog covers the screen, whatever its template size.
        widget->setMinimumSize(0, 0);
        widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        if (const QScreen* screen = widget->screen()) {
            // Where no window manager maximises (offscreen, bare X), the window covers the
            // screen all the same.
            widget->setGeometry(screen->availableGeometry());
        }
        // A Wayland compositor places a maximised window among the desktop's panels and stacks
        // the pages as it likes; full screen keeps the backdrop under every page and box.
        if (QGuiApplication::platformName() == QLatin1String("wayland")) {
            widget->showFullScreen();
        } else {
            widget->showMaximized();
        }
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        widget->showMinimized();
        return;
    case SW_RESTORE:
        if (widget->isMinimized()) {
            widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
            widget->show();
        } else {
            widget->showNormal();
        }
        break;
    case SW_SHOWNORMAL:
        widget->showNormal();
        break;
    default:
        widget->show();
        break;
    }
    widget->activateWindow();
    Raise(*record);
}

void tcQtBackend::Raise(tcQtWindow& record) {
    // Owned windows stay above their owner, as the window manager keeps transient windows;
    // without one (a bare X server, offscreen) this is the only thing that does.
    if (QWidget* widget = record.widget.data()) {
        widget->raise();
    }
    record.raised = ++m_raiseCount;
    for (auto& [handle, other] : m_windows) {
        if (other->owner == record.handle && !other->destroyed && other->widget &&
            other->widget->isVisible()) {
            Raise(*other);
        }
    }
}

QWidget* tcQtBackend::TopmostShown() const {
    QWidget* topmost = nullptr;
    int raised = -1;
    for (const auto& [handle, record] : m_windows) {
        QWidget* widget = record->widget.data();
        if (!record->destroyed && widget != nullptr && widget->isWindow() && widget->isVisible() &&
            !widget->isMinimized() && record->raised > raised) {
            topmost = widget;
            raised = record->raised;
        }
    }
    return topmost;
}

void tcQtBackend::ActivateTopmost() {
    if (QWidget* topmost = TopmostShown()) {
        topmost->activateWindow();
    }
}

DWORD tcQtBackend::GetStyle(HWND window) const {
    const tcQtWindow* record = Find(window);
    return record == nullptr ? 0 : record->style;
}

void tcQtBackend::SetStyle(HWND window, DWORD style) {
    tcQtWindow* record = FindRecord(window);
    if (record == nullptr) {
        return;
    }
    const DWORD changed = record->style ^ style;
    record->style = style;
    QWidget* widget = Widget(window);
    if (widget == nullptr) {
        return;
    }
    if ((changed & WS_VISIBLE) != 0) {
        widget->setVisible((style & WS_VISIBLE) != 0);
    }
    if ((changed & WS_DISABLED) != 0) {
        widget->setEnabled((style & WS_DISABLED) == 0);
    }
    if ((changed & BS_DEFPUSHBUTTON) != 0 && qobject_cast<QPushButton*>(widget) != nullptr) {
        UpdateDefaultLook(record->dialog);
    }
}

void tcQtBackend::SetFocus(HWND window) {
    const tcQtWindow* record = Find(window);
    QWidget* widget = Widget(window);
    if (record == nullptr || widget == nullptr) {
        return;
    }
    // Qt keeps it as the window's focus widget while the window is hidden or inactive, and
    // hands it the keyboard when the window is activated.
    widget->setFocus(Qt::OtherFocusReason);
    UpdateDefaultLook(record->dialog != nullptr ? record->dialog : window);
}

HWND tcQtBackend::GetFocus(HWND dialog) const {
    const tcQtWindow* record = Find(dialog);
    const QWidget* widget = Widget(dialog);
    if (record == nullptr || widget == nullptr || record->dialogTemplate == nullptr) {
        return nullptr;
    }
    const QWidget* focus = widget->focusWidget();
    return focus != nullptr && focus != widget ? Handle(focus) : nullptr;
}

void tcQtBackend::UpdateDefaultLook(HWND dialog) {
    const tcQtWindow* record = Find(dialog);
    const QWidget* widget = Widget(dialog);
    if (record == nullptr || widget == nullptr) {
        return;
    }
    const QWidget* focus = widget->focusWidget();
    const auto* focusedButton = qobject_cast<const QPushButton*>(focus);
    for (HWND control : record->controls) {
        const tcQtWindow* item = Find(control);
        auto* button = qobject_cast<QPushButton*>(item->widget.data());
        if (button == nullptr) {
            continue;
        }
        const bool drawnDefault = focusedButton != nullptr ? button == focusedButton
                                                           : (item->style & BS_DEFPUSHBUTTON) != 0;
        button->setAutoDefault(drawnDefault);
        button->setDefault(drawnDefault);
    }
}

bool tcQtBackend::IsIconic(HWND window) const {
    const QWidget* widget = Widget(window);
    return widget != nullptr && widget->isWindow() && widget->isMinimized();
}

RECT tcQtBackend::GetClientRect(HWND window) const {
    const QWidget* widget = Widget(window);
    if (widget == nullptr) {
        return {};
    }
    return {0, 0, widget->width(), widget->height()};
}

void tcQtBackend::SetWindowText(HWND window, std::string_view text) {
    tcQtWindow* record = FindRecord(window);
    if (record == nullptr) {
        return;
    }
    record->text = std::string(text);
    QWidget* widget = Widget(window);
    if (widget == nullptr) {
        return;
    }
    if (widget->isWindow()) {
        widget->setWindowTitle(qt::ToQString(text));
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(qt::StaticText(text));
        qt::FitStaticText(*label);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(qt::ToQString(text));
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(qt::DisplayText(text));
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(qt::DisplayText(text));
    }
}

std::string tcQtBackend::GetWindowText(HWND window) const {
    const tcQtWindow* record = Find(window);
    if (record == nullptr) {
        return {};
    }
    // The user types into edit boxes; everything else shows what the layer set.
    if (auto* edit = qobject_cast<const QLineEdit*>(Widget(window))) {
        return qt::FromQString(edit->text());
    }
    return record->text;
}

LRESULT tcQtBackend::SendControlMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    tcQtWindow* record = FindRecord(window);
    if (record == nullptr) {
        return 0;
    }
    QWidget* widget = Widget(window);
    switch (message) {
    case WM_SETICON: {
        HICON& slot = wParam == ICON_BIG ? record->bigIcon : record->smallIcon;
        const HICON previous = slot;
        slot = reinterpret_cast<HICON>(lParam);
        const int iconId =
            GetIconResourceId(record->bigIcon != nullptr ? record->bigIcon : record->smallIcon);
        if (widget != nullptr && widget->isWindow() && iconId != 0) {
            QIcon icon;
            icon.addPixmap(QPixmap::fromImage(qt::ResourceImage(iconId, {32, 32})));
            icon.addPixmap(QPixmap::fromImage(qt::ResourceImage(iconId, {16, 16})));
            widget->setWindowIcon(icon);
        }
        return reinterpret_cast<LRESULT>(previous);
    }
    case BM_GETCHECK: {
        auto* button = qobject_cast<QAbstractButton*>(widget);
        return button != nullptr && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    }
    case BM_SETCHECK:
        if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            box->setChecked(wParam == BST_CHECKED);
        }
        return 0;
    case PBM_SETRANGE32:
    case PBM_SETPOS: {
        LRESULT answer = 0;
        if (message == PBM_SETRANGE32) {
            answer = (record->rangeLow & 0xFFFF) | ((record->rangeHigh & 0xFFFF) << 16);
            record->rangeLow = static_cast<int>(wParam);
            record->rangeHigh = static_cast<int>(lParam);
        } else {
            answer = record->position;
            record->position = static_cast<int>(wParam);
        }
        if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
            // An empty range shows an empty bar (Qt would animate a busy bar for 0 to 0).
            const bool empty = record->rangeHigh <= record->rangeLow;
            bar->setRange(record->rangeLow, empty ? record->rangeLow + 1 : record->rangeHigh);
            bar->setValue(empty
                              ? record->rangeLow
                              : std::clamp(record->position, record->rangeLow, record->rangeHigh));
        }
        return answer;
    }
    case PBM_GETRANGE:
        return wParam != 0 ? record->rangeLow : record->rangeHigh;
    case PBM_GETPOS:
        return record->position;
    default:
        return 0;
    }
}

bool tcQtBackend::AppendSystemMenuItem(HWND window, UINT flags, UINT id, std::string_view text) {
    tcQtWindow* record = FindRecord(window);
    if (record == nullptr || (record->style & WS_SYSMENU) == 0) {
        return false;
    }
    record->systemMenu.push_back({flags, id, std::string(text)});
    if (record->menu) {
        record->menu->deleteLater();
        record->menu = nullptr;
    }
    return true;
}

QMenu* tcQtBackend::SystemMenu(HWND window) {
    tcQtWindow* record = FindRecord(window);
    QWidget* widget = Widget(window);
    if (record == nullptr || widget == nullptr || !widget->isWindow() ||
        (record->style & WS_SYSMENU) == 0) {
        return nullptr;
    }
    if (record->menu) {
        return record->menu;
    }
    auto* menu = new QMenu(widget);
    const auto addItem = [this, menu, window](const QString& text, UINT id) {
        QAction* action = menu->addAction(text);
        QObject::connect(action, &QAction::triggered, [this, window, id] {
            PostMessage({window, WM_SYSCOMMAND, id, 0});
        });
        return action;
    };
    addItem("&Restore", SC_RESTORE);
    if ((record->style & WS_MINIMIZEBOX) != 0) {
        addItem("Mi&nimize", SC_MINIMIZE);
    }
    menu->addSeparator();
    addItem("&Close\tAlt+F4", SC_CLOSE);
    for (const tcQtWindow::tcMenuItem& item : record->systemMenu) {
        if ((item.flags & MF_SEPARATOR) != 0) {
            menu->addSeparator();
        } else {
            addItem(qt::DisplayText(item.text), item.id);
        }
    }
    record->menu = menu;
    return menu;
}

SIZE tcQtBackend::GetTextExtent(const tcFontSpec& font, std::string_view text) {
    const QFontMetrics metrics(qt::MapFont(font));
    return {metrics.horizontalAdvance(qt::ToQString(text)), metrics.height()};
}

void tcQtBackend::PaintDialog(HWND dialog, QPainter& painter, const QRect& area) {
    COLORREF colour = 0;
    QWidget* widget = Widget(dialog);
    if (QueryBackgroundColour(dialog, nullptr, CTLCOLOR_DLG, colour)) {
        painter.fillRect(area, qt::ToQColor(colour));
    } else if (widget != nullptr) {
        painter.fillRect(area, widget->palette().window());
    }
    const HWND outerWindow = m_paintWindow;
    QPainter* outerPainter = m_painter;
    m_paintWindow = dialog;
    m_painter = &painter;
    ui::SendMessage(dialog, WM_PAINT, 0, 0);
    m_paintWindow = outerWindow;
    m_painter = outerPainter;
}

void tcQtBackend::BeginPaint(HWND window) {
    if (window != m_paintWindow) {
        // A paint asked for outside the window system's paint: the window's next paint event
        // runs it again and shows the result.
        if (QWidget* widget = Widget(window)) {
            widget->update();
        }
    }
}

void tcQtBackend::Draw(HWND window, const tcDrawOp& op) {
    if (window != m_paintWindow || m_painter == nullptr) {
        return;
    }
    QPainter& painter = *m_painter;
    QWidget* widget = Widget(window);
    switch (op.kind) {
    case DrawKind::Text: {
        const QFont font = qt::MapFont(op.font);
        const QFontMetrics metrics(font);
        const QString text = qt::ToQString(op.text);
        if (op.backMode == OPAQUE) {
            painter.fillRect(QRect(op.x, op.y, metrics.horizontalAdvance(text), metrics.height()),
                             qt::ToQColor(op.backColor));
        }
        painter.setFont(font);
        painter.setPen(qt::ToQColor(op.textColor));
        painter.drawText(QPoint(op.x, op.y + metrics.ascent()), text);
        break;
    }
    case DrawKind::Icon:
        painter.drawImage(QPoint(op.x, op.y), qt::ResourceImage(op.iconId, {ICON_SIZE, ICON_SIZE}));
        break;
    case DrawKind::IconBackground:
        if (widget != nullptr) {
            COLORREF colour = 0;
            painter.fillRect(widget->rect(),
                             QueryBackgroundColour(window, nullptr, CTLCOLOR_DLG, colour)
                                 ? QBrush(qt::ToQColor(colour))
                                 : widget->palette().window());
        }
        break;
    }
}

void tcQtBackend::EndPaint(HWND) {}

int tcQtBackend::MessageBox(HWND owner, std::string_view text, std::string_view caption,
                            UINT type) {
    const tcBoxButtons buttons = BoxButtons(type);
    QWidget* ownerWindow = TopLevelOf(Widget(owner));
    QMessageBox box(BoxIcon(type), qt::ToQString(caption), qt::DisplayText(text), buttons.buttons,
                    ownerWindow);
    // Modality first: QMessageBox sets it by giving the box plain dialog flags again.
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlags(BOX_FLAGS); // the constructor's own flags ask for every title button
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(buttons.defaultButton);
    box.setEscapeButton(buttons.escapeButton);
    new qt::tcFixedSizeGuard(box);
    SetTransientParent(box, ownerWindow);
    // A loop of our own, not exec(): hiding the box (the fixed-size guard shows it again) would
    // end exec() without an answer.
    QEventLoop loop;
    QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
    box.show();
    loop.exec(QEventLoop::DialogExec);
    // Without a window manager nobody else hands the keyboard back: to the owner, or to the
    // topmost window when the owner is hidden (a hidden page asked for the backdrop) or none.
    if (ownerWindow != nullptr && ownerWindow->isVisible()) {
        ownerWindow->activateWindow();
    } else {
        ActivateTopmost();
    }
    return BoxAnswer(box.standardButton(box.clickedButton()), type);
}

tcBrowseResult tcQtBackend::BrowseForFolder(HWND owner, std::string_view title, UINT) {
    QFileDialog dialog(TopLevelOf(Widget(owner)), qt::ToQString(title), QDir::homePath());
    SetTransientParent(dialog, TopLevelOf(Widget(owner)));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    const QString chosen = QDir::cleanPath(dialog.selectedFiles().front());
    tcBrowseResult result;
    result.chosen = true;
    const QString name = QDir(chosen).dirName();
    result.displayName = qt::FromQString(name.isEmpty() ? chosen : name);
    result.hasPath = true;
    result.path = qt::FromQString(chosen);
    return result;
}

void tcQtBackend::ProcessPendingEvents() {
    QAbstractEventDispatcher* dispatcher = QThread::currentThread()->eventDispatcher();
    for (int pass = 0; pass < MAX_EVENT_PASSES; ++pass) {
        QCoreApplication::sendPostedEvents();
        if (dispatcher == nullptr || !dispatcher->processEvents(QEventLoop::AllEvents)) {
            break;
        }
    }
}

void tcQtBackend::WaitForEvents() {
    if (QAbstractEventDispatcher* dispatcher = QThread::currentThread()->eventDispatcher()) {
        dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    ProcessPendingEvents();
}

void tcQtBackend::PostMessage(const MSG& message) {
    m_queue.push_back(message);
    if (QAbstractEventDispatcher* dispatcher = QThread::currentThread()->eventDispatcher()) {
        dispatcher->wakeUp();
    }
}

bool tcQtBackend::PeekMessage(MSG* message, bool remove) {
    ProcessPendingEvents();
    if (m_queue.empty()) {
        return false;
    }
    if (message != nullptr) {
        *message = m_queue.front();
    }
    if (remove) {
        m_queue.pop_front();
    }
    return true;
}

bool tcQtBackend::GetMessage(MSG& message) {
    ProcessPendingEvents();
    while (m_queue.empty()) {
        WaitForEvents();
    }
    message = m_queue.front();
    m_queue.pop_front();
    return message.message != WM_QUIT;
}

void tcQtBackend::WaitForMessage(int milliseconds) {
    ProcessPendingEvents();
    if (!m_queue.empty() || milliseconds <= 0) {
        return;
    }
    const QDeadlineTimer deadline(milliseconds);
    QTimer wake; // its expiry ends the wait for events
    wake.setSingleShot(true);
    wake.start(milliseconds);
    while (m_queue.empty() && !deadline.hasExpired()) {
        WaitForEvents();
    }
}

void tcQtBackend::PostCommand(HWND dialog, int id) {
    PostMessage({dialog, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id))});
}

void tcQtBackend::PostDialogKey(HWND dialog, UINT key) {
    if (key == VK_ESCAPE) {
        PostCommand(dialog, IDCANCEL);
        return;
    }
    const tcQtWindow* record = Find(dialog);
    if (record == nullptr) {
        return;
    }
    // Enter presses the push button that has the dialog's focus, else the default button, else
    // IDOK. The dialog's own focus widget, as the key came to this dialog: the keyboard may
    // still be on its way to the window.
    const QWidget* window = Widget(dialog);
    const QWidget* focused = window != nullptr ? window->focusWidget() : nullptr;
    int defaultId = IDOK;
    for (HWND control : record->controls) {
        const tcQtWindow* item = Find(control);
        if (item->controlTemplate->kind != ControlKind::PushButton) {
            continue;
        }
        if (focused != nullptr && item->widget == focused) {
            PostCommand(dialog, item->controlTemplate->id);
            return;
        }
        if ((item->style & BS_DEFPUSHBUTTON) != 0 && defaultId == IDOK) {
            defaultId = item->controlTemplate->id;
        }
    }
    PostCommand(dialog, defaultId);
}

void tcQtBackend::PostClose(HWND window) {
    PostMessage({window, WM_SYSCOMMAND, SC_CLOSE, 0});
}

} // namespace ui
