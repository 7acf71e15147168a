// The Qt backend on its own: template layout in dialog units, texts, input turned into
// messages, the queue, message boxes, the folder browser, progress bars and the system menu.
#include "gui_support.h"

#include "platform/ui/Shell.h"
#include "platform/ui/qt/QtBrowse.h"
#include "platform/ui/qt/QtFonts.h"
#include "platform/ui/qt/QtText.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <fstream>
#include <memory>
#include <set>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace gui {
namespace {

/// Runs act once the program is inside a modal wait (a box, a browser), from the event loop.
/// When the window it acted on is still the one waiting three seconds later, the input act gave
/// it was lost (a heavily loaded machine was seen to drop one), and act runs again; the watch ends
/// when that window is gone.
void WhenModal(std::function<void(QWidget*)> act) {
    // The timer has no parent yet: until a modal window appears it lives on its own, and the
    // caller goes straight on to the blocking call that opens that window. A watch must therefore
    // be set before the call it is meant to answer.
    auto* timer = new QTimer;
    timer->setInterval(5);
    // Shared by the handler and every copy of it. The QPointer turns null when the window is
    // deleted, so a later tick can ask about the window without touching freed memory.
    auto acted = std::make_shared<QPointer<QWidget>>();
    auto since = std::make_shared<QElapsedTimer>();
    QObject::connect(timer, &QTimer::timeout, [timer, act, acted, since] {
        QWidget* modal = QApplication::activeModalWidget();
        // An elapsed timer is invalid until started, so a valid one means act has already run
        // once. From then on a tick merely watches that window.
        if (since->isValid()) {
            // A box may be hidden before it is deleted, so either state counts as gone.
            if (acted->isNull() || !(*acted)->isVisible()) {
                timer->stop();
                timer->deleteLater();
            } else if (modal == acted->data() && since->elapsed() >= 3000) {
                // The repeated input gets a full three seconds of its own before it is judged lost
                // as well.
                since->restart();
                act(modal);
            }
            // Once act has run, the watch takes no second window: a modal window opened afterwards
            // needs a WhenModal of its own.
            return;
        }
        // A modal window can be registered before it is on screen. Waiting for it to be visible
        // makes sure that clicks and keys have something to land on.
        if (modal != nullptr && modal->isVisible()) {
            *acted = modal;
            // Started before act, because act may itself run the event loop (the browser test
            // waits in there for a listing). A tick arriving during that wait then finds a valid
            // clock and takes the watching branch instead of starting act a second time.
            since->start();
            // The watch goes with the window at the latest, so that none is left when no event
            // loop runs any more.
            timer->setParent(modal);
            act(modal);
            if (acted->isNull() || !(*acted)->isVisible()) {
                timer->stop();
                timer->deleteLater();
            }
        }
    });
    timer->start();
}

/// A dialog of the backend, destroyed at the end of the test.
class tcDialog {
public:
    // The template found is dereferenced at once, so the id must belong to an existing template.
    // The dialog is created without an owner and is not shown here; tests that need it on screen
    // call ShowWindow themselves.
    explicit tcDialog(int templateId)
        : handle(Backend().CreateDialogWindow(*FindDialogTemplate(templateId), nullptr)) {}
    // Runs on an early return from a failed ASSERT as well, so a failing test leaves no window
    // behind to become the owner of a later test's dialog.
    ~tcDialog() { Backend().DestroyWindow(handle); }
    QWidget* Control(int id) const { return ControlWidget(handle, id); }
    HWND Item(int id) const { return Backend().GetDlgItem(handle, id); }
    HWND handle;
};

/// Drains the queue; answers what was in it.
std::vector<MSG> TakeQueue() {
    std::vector<MSG> messages;
    MSG msg;
    // The second argument removes the message from the queue. With false it would stay there and
    // this loop would not end.
    while (Backend().PeekMessage(&msg, true)) {
        messages.push_back(msg);
    }
    return messages;
}

TEST(QtLayout, ThePageFontHasTheClassicBaseUnits) {
    const QFont font = ui::qt::MapFont({"MS Sans Serif", 80});
    // QFontInfo tells which font was really found, not the one asked for. The pixel numbers below
    // hold for this family alone, so with a substitute the test is skipped rather than failed.
    if (QFontInfo(font).family() != "DejaVu Sans Condensed") {
        GTEST_SKIP() << "DejaVu Sans Condensed is not installed (fonts-dejavu-extra)";
    }
    const ui::qt::tcDialogUnits units(font);
    EXPECT_EQ(units.BaseX(), 6);
    EXPECT_EQ(units.BaseY(), 13);
    // A page of 321 x 199 units, the classic rounding of the halves included.
    tcDialog page(IDD_START);
    // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
    // height. 321 * 6 / 4 = 481.5 goes up to 482, and 199 * 13 / 8 = 323.375 goes down to 323.
    const RECT client = Backend().GetClientRect(page.handle);
    EXPECT_EQ(client.right, 482);
    EXPECT_EQ(client.bottom, 323);
}

TEST(QtLayout, EveryControlSitsWhereItsTemplatePutsIt) {
    for (const DialogTemplate& dialog : AllDialogTemplates()) {
        SCOPED_TRACE(dialog.id);
        tcDialog window(dialog.id);
        QWidget* widget = Backend().Widget(window.handle);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->windowTitle().toStdString(), dialog.caption);
        // The units come from the font the dialog really has, so the expected rectangles follow
        // whatever font is installed and this test needs no skip.
        const ui::qt::tcDialogUnits units(widget->font());
        EXPECT_EQ(widget->size(), QSize(units.X(dialog.cx), units.Y(dialog.cy)));
        // The handles are compared with the template by index, so the backend has to keep its
        // controls in template order. The size check comes first because the loop indexes both
        // lists.
        const std::vector<HWND> controls = Backend().Find(window.handle)->controls;
        ASSERT_EQ(controls.size(), dialog.controls.size());
        for (size_t i = 0; i < controls.size(); ++i) {
            const ControlTemplate& control = dialog.controls[i];
            SCOPED_TRACE(std::string(control.text) + " " + std::to_string(control.id));
            const QWidget* item = Backend().Widget(controls[i]);
            ASSERT_NE(item, nullptr);
            const QRect expected = units.Rect(control.x, control.y, control.cx, control.cy);
            if (control.kind == ControlKind::Bitmap || control.kind == ControlKind::Icon) {
                // Pictures take their picture's size, and the rest of the window holds them.
                EXPECT_EQ(item->pos(), expected.topLeft());
                EXPECT_TRUE(widget->rect().contains(item->geometry()));
            } else {
                EXPECT_EQ(item->geometry(), expected);
            }
            // The dialog is not shown in this test, so isVisible would be false for every control.
            // isVisibleTo asks whether the control would appear if its dialog did.
            EXPECT_TRUE(item->isVisibleTo(widget));
        }
    }
}

TEST(QtLayout, PicturesHaveTheSizeOfTheirBitmapAndEdge) {
    tcDialog page(IDD_START);
    // The first control of the template is the picture. The edge adds one pixel on each side: 480
    // + 2 = 482 and 64 + 2 = 66.
    EXPECT_EQ(Backend().Widget(Backend().Find(page.handle)->controls[0])->geometry(),
              QRect(0, 0, 482, 66)); // the 480 x 64 banner in its sunken edge
    tcDialog backdrop(IDD_BACKDROP);
    EXPECT_EQ(Backend().Widget(Backend().Find(backdrop.handle)->controls[0])->size(),
              QSize(382, 44));
    tcDialog about(IDD_ABOUTBOX);
    EXPECT_EQ(Backend().Widget(Backend().Find(about.handle)->controls[0])->size(), QSize(32, 32));
}

TEST(QtLayout, EveryStaticTextFitsItsBox) {
    for (const DialogTemplate& dialog : AllDialogTemplates()) {
        tcDialog window(dialog.id);
        for (const QLabel* label : Backend().Widget(window.handle)->findChildren<QLabel*>()) {
            SCOPED_TRACE(std::to_string(dialog.id) + ": " + label->text().toStdString());
            // The text is laid out in the label's width with practically unlimited height, so it
            // wraps as on screen and the result tells how tall it would have to be.
            const QRect needed =
                label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 10000),
                                                  Qt::TextWordWrap | Qt::AlignLeft, label->text());
            // Wrapping happens between words, so a single word wider than the box still shows up
            // here as excess width.
            EXPECT_LE(needed.width(), label->width());
            EXPECT_LE(needed.height(), label->height()) << "the text wraps beyond its box";
        }
    }
    // A text set later is fitted too; one that fits keeps the dialog's own font.
    tcDialog confirm(IDD_CONFIRM);
    auto* path = qobject_cast<QLabel*>(confirm.Control(IDC_INSTALL_PATH_TEXT));
    EXPECT_EQ(path->font(), Backend().Widget(confirm.handle)->font());
    // 81 characters (9 + 60 + 12) without a blank, so wrapping at words cannot help and the font
    // itself has to give way.
    const std::string deep = "c:\\games\\" + std::string(60, 'x') + "\\halvenmoor\\";
    Backend().SetWindowText(confirm.Item(IDC_INSTALL_PATH_TEXT), deep);
    // Stretch is Qt's width factor in percent, with 100 as normal width. The path must be set in a
    // clearly narrowed font, and the next check proves that this was enough to fit it on one line.
    EXPECT_LT(path->font().stretch(), 87);
    EXPECT_LE(path->fontMetrics().horizontalAdvance(path->text()), path->width());

    // A path that fits nowhere keeps its start and its end on the one line its box shows.
    const std::string endless = "c:\\a very long directory name that goes on and on\\and another "
                                "level with a long name\\and yet another level\\halvenmoor game\\";
    Backend().SetWindowText(confirm.Item(IDC_INSTALL_PATH_TEXT), endless);
    Backend().WaitForMessage(0); // a second text within a frame is shown when the loop waits
    const QString shown = path->text();
    EXPECT_TRUE(shown.startsWith("c:\\a very")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("\\halvenmoor game\\")) << shown.toStdString();
    // U+2026 is the ellipsis, a single character standing for the middle that was cut out.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    const QRect needed = path->fontMetrics().boundingRect(QRect(0, 0, path->width(), 10000),
                                                          Qt::TextWordWrap | Qt::AlignLeft, shown);
    EXPECT_LE(needed.height(), path->height()) << "a second line is cut through";
    // Shortening concerns the label alone. The text read back through the backend is the full
    // path, so code that reads a path from a control does not pick up the ellipsis.
    EXPECT_EQ(Backend().GetWindowText(confirm.Item(IDC_INSTALL_PATH_TEXT)), endless);
}

TEST(QtText, LineBreaksAndMnemonicsForDisplay) {
    const struct {
        const char* given;
        const char* display;
        const char* staticText;
    } cases[] = {
        {"one\n\r\n\rtwo", "one\n\ntwo", "one\n\ntwo"},
        {"a\r\nb\rc\nd", "a\nb\nc\nd", "a\nb\nc\nd"},
        {"&Next >", "&Next >", "Next >"},
        {"Fish && Chips", "Fish && Chips", "Fish & Chips"},
        {"ends with &", "ends with &", "ends with &"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        // DisplayText turns each kind of line break into one \n, with \n\r counting as a single
        // break: "one\n\r\n\rtwo" has two breaks, not four. Ampersands stay, for widgets that
        // interpret mnemonics themselves.
        EXPECT_EQ(ui::qt::DisplayText(c.given).toStdString(), c.display);
        // StaticText also resolves the ampersands: a single one before a letter disappears, a
        // doubled one becomes one, and one at the very end is kept because it marks no letter.
        EXPECT_EQ(ui::qt::StaticText(c.given).toStdString(), c.staticText);
    }
}

TEST(QtText, TextsSetAndReadBackAsTheLayerGaveThem) {
    tcDialog page(IDD_PATHS);
    Backend().SetWindowText(page.handle, "New caption");
    EXPECT_EQ(Backend().Widget(page.handle)->windowTitle(), "New caption");
    Backend().SetWindowText(page.Item(IDC_TEXT), "line\n\rnext");
    // The record gives back the exact bytes that were set, \n\r included, while the label beside
    // it holds the converted form. The two are expected to differ.
    EXPECT_EQ(Backend().GetWindowText(page.Item(IDC_TEXT)), "line\n\rnext");
    EXPECT_EQ(qobject_cast<QLabel*>(page.Control(IDC_TEXT))->text(), "line\nnext");
    // What the user types into an edit box is its text.
    auto* edit = qobject_cast<QLineEdit*>(page.Control(IDC_INSTALL_PATH_EDIT));
    // Typed characters are added to what is there, so any text the box starts with has to go
    // first.
    edit->clear();
    QTest::keyClicks(edit, "e:\\games");
    EXPECT_EQ(Backend().GetWindowText(page.Item(IDC_INSTALL_PATH_EDIT)), "e:\\games");
    // A push button understands & as a mnemonic marker, so the text reaches the widget with the
    // ampersand still in it, unlike the text of a static control.
    Backend().SetWindowText(page.Item(IDC_BROWSE_CD), "&Look...");
    EXPECT_EQ(qobject_cast<QPushButton*>(page.Control(IDC_BROWSE_CD))->text(), "&Look...");
}

TEST(QtInput, ClicksKeysAndTheCloseBoxBecomeMessages) {
    tcDialog page(IDD_OPTIONS);
    Backend().ShowWindow(page.handle, SW_SHOWNORMAL);
    QWidget* window = Backend().Widget(page.handle);
    // Drops whatever creating and showing the page may have queued, so that the first case counts
    // its own messages alone.
    TakeQueue();
    // The expected WM_COMMAND: the control's id in the low word of wParam, 0 in the high word (the
    // notification code of a click) and the control's handle in lParam.
    const auto command = [&page](int id) {
        return std::tuple{page.handle, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), 0),
                          reinterpret_cast<LPARAM>(page.Item(id))};
    };
    const struct {
        const char* what;
        std::function<void()> act;
        std::tuple<HWND, UINT, WPARAM, LPARAM> expected;
    } cases[] = {
        {"click Next", [&] { QTest::mouseClick(page.Control(IDC_NEXT), Qt::LeftButton); },
         command(IDC_NEXT)},
        {"click a check box",
         [&] { QTest::mouseClick(page.Control(IDC_MODIFY_ZCFG), Qt::LeftButton); },
         command(IDC_MODIFY_ZCFG)},
        {"Enter: the default button", [&] { QTest::keyClick(window, Qt::Key_Return); },
         command(IDC_NEXT)},
        {"Enter on the focused Back button",
         [&] {
             // Next is the default button at this point, so the answer IDC_BACK proves that the
             // focused button takes precedence over the default one.
             page.Control(IDC_BACK)->setFocus();
             QTest::keyClick(page.Control(IDC_BACK), Qt::Key_Return);
         },
         command(IDC_BACK)},
        {"Escape", [&] { QTest::keyClick(window, Qt::Key_Escape); }, command(IDCANCEL)},
        {"the close box", [&] { window->close(); },
         std::tuple{page.handle, WM_SYSCOMMAND, WPARAM{SC_CLOSE}, LPARAM{0}}},
        {"Alt+F4", [&] { QTest::keyClick(window, Qt::Key_F4, Qt::AltModifier); },
         std::tuple{page.handle, WM_SYSCOMMAND, WPARAM{SC_CLOSE}, LPARAM{0}}},
    };
    // The cases share one page and run in order: the check box clicked in the second case stays
    // checked, and the check after the loop relies on that.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        const std::vector<MSG> queued = TakeQueue();
        // Exactly one message for each input. None would be a dead control, two would run the
        // dialog's handler twice.
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(std::tuple(queued[0].hwnd, queued[0].message, queued[0].wParam, queued[0].lParam),
                  c.expected);
    }
    // The automatic check box changed its state before it told the dialog.
    EXPECT_EQ(Backend().SendControlMessage(page.Item(IDC_MODIFY_ZCFG), BM_GETCHECK, 0, 0),
              BST_CHECKED);
    EXPECT_TRUE(window->isVisible()) << "closing is the layer's decision";
}

TEST(QtInput, EachDialogKeepsItsFocusAndTheButtonEnterPressesLooksTheDefault) {
    tcDialog page(IDD_CONFIRM); // hidden: the focus waits for the page to be shown
    // Collects the buttons carrying both of Qt's default marks, in the order Back, Next, Cancel.
    // Comparing the whole list shows that the right button is marked and also that no second one
    // is.
    const auto drawnDefault = [&page] {
        std::vector<int> ids;
        for (int id : {IDC_BACK, IDC_NEXT, IDCANCEL}) {
            const auto* button = qobject_cast<const QPushButton*>(page.Control(id));
            if (button->isDefault() && button->autoDefault()) {
                ids.push_back(id);
            }
        }
        return ids;
    };
    EXPECT_EQ(drawnDefault(), std::vector<int>{IDC_NEXT}) << "as the template says";
    const struct {
        const char* what;
        std::function<void()> act;
        int focus; ///< 0: the dialog itself
        std::vector<int> drawn;
    } cases[] = {
        {"Back focused", [&] { Backend().SetFocus(page.Item(IDC_BACK)); }, IDC_BACK, {IDC_BACK}},
        {"Cancel focused", [&] { Backend().SetFocus(page.Item(IDCANCEL)); }, IDCANCEL, {IDCANCEL}},
        {"the dialog itself", [&] { Backend().SetFocus(page.handle); }, 0, {IDC_NEXT}},
        {"the default moved to Back",
         [&] {
             // The default is taken from Next before Back gets it, so two buttons do not hold the
             // style at once. The case before left the focus on the dialog itself, so Back is
             // marked here for its style and not for having the focus.
             Backend().SetStyle(page.Item(IDC_NEXT),
                                Backend().GetStyle(page.Item(IDC_NEXT)) & ~BS_DEFPUSHBUTTON);
             Backend().SetStyle(page.Item(IDC_BACK),
                                Backend().GetStyle(page.Item(IDC_BACK)) | BS_DEFPUSHBUTTON);
         },
         0,
         {IDC_BACK}},
    };
    // Each case starts from the state the one before left, so their order matters.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        // Focus on the dialog itself is reported as null, written as 0 in the table. A control's
        // handle comes back when one of the controls has the focus. The page is still hidden, so
        // the answer cannot depend on which window is active.
        EXPECT_EQ(Backend().GetFocus(page.handle), c.focus != 0 ? page.Item(c.focus) : nullptr);
        EXPECT_EQ(drawnDefault(), c.drawn);
    }
    EXPECT_EQ(Backend().GetFocus(page.Item(IDC_NEXT)), nullptr) << "a control is no dialog";
}

TEST(QtInput, DisabledControlsTakeNoClicks) {
    tcDialog page(IDD_START);
    Backend().ShowWindow(page.handle, SW_SHOWNORMAL);
    TakeQueue();
    const HWND next = page.Item(IDC_NEXT);
    // SetStyle replaces the whole style, so the bit is merged into the current value. Passing
    // WS_DISABLED alone would also drop the visible bit and the button's kind.
    Backend().SetStyle(next, Backend().GetStyle(next) | ui::WS_DISABLED);
    QTest::mouseClick(page.Control(IDC_NEXT), Qt::LeftButton);
    EXPECT_TRUE(TakeQueue().empty());
    Backend().SetStyle(next, Backend().GetStyle(next) & ~ui::WS_DISABLED);
    // The same click now yields a message, which shows that the silence before came from the
    // disabled style and not from a click that missed.
    QTest::mouseClick(page.Control(IDC_NEXT), Qt::LeftButton);
    EXPECT_EQ(TakeQueue().size(), 1u);
    // Clearing WS_VISIBLE hides the control.
    Backend().SetStyle(next, Backend().GetStyle(next) & ~WS_VISIBLE);
    EXPECT_FALSE(page.Control(IDC_NEXT)->isVisibleTo(Backend().Widget(page.handle)));
}

TEST(QtQueue, MessagesComeOutInOrderAndTheQuitRequestIsConsumed) {
    // The queue is shared by all tests, so leftovers would come out ahead of the messages posted
    // here.
    TakeQueue();
    // This handle belongs to no window. The posted messages are still expected to come out, in the
    // order they went in.
    const HWND window = reinterpret_cast<HWND>(0x42);
    Backend().PostMessage({window, WM_USER, 1, 0});
    Backend().PostMessage({window, WM_USER, 2, 0});
    Backend().PostMessage({nullptr, WM_QUIT, 3, 0});
    MSG msg;
    ASSERT_TRUE(Backend().PeekMessage(&msg, false));
    EXPECT_EQ(msg.wParam, 1u) << "a look removes nothing";
    ASSERT_TRUE(Backend().GetMessage(msg));
    EXPECT_EQ(msg.wParam, 1u);
    ASSERT_TRUE(Backend().GetMessage(msg));
    EXPECT_EQ(msg.wParam, 2u);
    // For WM_QUIT GetMessage answers false but still fills in the message, so a loop that ends on
    // it can read the exit code from wParam, here 3.
    EXPECT_FALSE(Backend().GetMessage(msg));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    // The quit request is gone once it was delivered. If it stayed queued, the next message loop
    // would end before doing any work.
    EXPECT_FALSE(Backend().PeekMessage(nullptr, false));
}

TEST(QtQueue, GetMessageWaitsForInputAndWaitForMessageReturns) {
    TakeQueue();
    tcDialog page(IDD_START);
    Backend().ShowWindow(page.handle, SW_SHOWNORMAL);
    // The click is made by a timer, which can fire only while Qt events are processed. GetMessage
    // therefore has to run the event loop during its wait, or this test would hang.
    QTimer::singleShot(20, [&page] { QTest::mouseClick(page.Control(IDC_NEXT), Qt::LeftButton); });
    MSG msg;
    ASSERT_TRUE(Backend().GetMessage(msg));
    EXPECT_EQ(msg.message, WM_COMMAND);
    EXPECT_EQ(LOWORD(msg.wParam), static_cast<unsigned>(IDC_NEXT));
    // Nothing comes: the wait ends by itself.
    Backend().WaitForMessage(10);
    EXPECT_FALSE(Backend().PeekMessage(nullptr, false));
}

TEST(QtBoxes, ButtonsIconsAndAnswers) {
    const struct {
        UINT type;
        QMessageBox::StandardButton press; ///< NoButton: Escape
        int answer;
        QMessageBox::Icon icon;
    } cases[] = {
        {MB_OK, QMessageBox::Ok, IDOK, QMessageBox::NoIcon},
        {MB_OK | MB_ICONWARNING, QMessageBox::NoButton, IDOK, QMessageBox::Warning},
        {MB_OKCANCEL | MB_ICONERROR, QMessageBox::Cancel, IDCANCEL, QMessageBox::Critical},
        {MB_OKCANCEL, QMessageBox::NoButton, IDCANCEL, QMessageBox::NoIcon},
        {MB_YESNO | MB_ICONQUESTION, QMessageBox::Yes, IDYES, QMessageBox::Question},
        {MB_YESNO | MB_ICONWARNING, QMessageBox::No, IDNO, QMessageBox::Warning},
        {MB_YESNO | MB_ICONINFORMATION, QMessageBox::NoButton, IDNO, QMessageBox::Information},
    };
    // One page serves all the boxes. Its text control is passed as the owner further down, which
    // lets the test check that the dialog around a control becomes the parent.
    tcDialog page(IDD_PATHS);
    Backend().ShowWindow(page.handle, SW_SHOWNORMAL);
    // Escape has an answer in every kind of box: OK where OK is the sole button, Cancel for OK and
    // Cancel, and No for Yes and No.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // The values are copied out while the box is open, because the box belongs to the
        // MessageBox call and should not be touched after it returns. They are compared only then.
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString text;
        QWidget* parent = nullptr;
        // Set up before MessageBox, which does not return until the box is answered.
        WhenModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            icon = box->icon();
            text = box->text();
            parent = box->parentWidget();
            if (c.press == QMessageBox::NoButton) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                QTest::mouseClick(box->button(c.press), Qt::LeftButton);
            }
        });
        // The owner given is a control and not its dialog, and the text has the layer's \n\r
        // break. The checks below expect the dialog as parent and a plain \n in the box.
        EXPECT_EQ(Backend().MessageBox(page.Item(IDC_TEXT), "first\n\rsecond", "Title", c.type),
                  c.answer);
        EXPECT_EQ(icon, c.icon);
        EXPECT_EQ(text, "first\nsecond");
        EXPECT_EQ(parent, Backend().Widget(page.handle)) << "a box is owned by its window";
    }
}

TEST(QtBrowse, TheChosenFolderIsAHostPath) {
    const QTemporaryDir scratch(QDir::tempPath() + "/hm_gui_browse-XXXXXX");
    const QString folder = scratch.path();
    // The temporary directory and all it contains are deleted when scratch goes out of scope.
    QDir().mkpath(folder + "/Games");
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Select CD Path");
        ChooseInBrowser(*dialog, folder, "Games");
    });
    // Blocks until the watch above has chosen. The result carries the full path in the host's form
    // and, as display name, just its last part.
    const ui::tcBrowseResult chosen = Backend().BrowseForFolder(nullptr, "Select CD Path", 1);
    EXPECT_TRUE(chosen.chosen);
    EXPECT_TRUE(chosen.hasPath);
    EXPECT_EQ(chosen.path, (folder + "/Games").toStdString());
    EXPECT_EQ(chosen.displayName, "Games");

    // Rejecting stands for the user's Cancel: the call must return with chosen false.
    WhenModal([](QWidget* modal) { qobject_cast<QFileDialog*>(modal)->reject(); });
    EXPECT_FALSE(Backend().BrowseForFolder(nullptr, "Select Install Path", 1).chosen);
}

TEST(QtBrowse, WithFilesIncludedAFolderOrACdImageIsTakenAndNoOtherFile) {
    const QTemporaryDir scratch(QDir::tempPath() + "/hm_gui_browse_images-XXXXXX");
    const QString folder = scratch.path();
    QDir().mkpath(folder + "/Games");
    for (const char* name : {"cd.iso", "CD.BIN", "notes.txt"}) {
        // Every file holds the same single byte, so an image can be told from notes.txt by its
        // name alone and not by its contents.
        std::ofstream(QDir(folder).filePath(name).toStdString()) << "x";
    }
    const struct {
        const char* label;
        const char* select; ///< empty: nothing selected, the folder shown
        const char* taken;  ///< empty: the dialog stays open
    } cases[] = {
        {"an image", "cd.iso", "cd.iso"},
        {"an image ending in capitals", "CD.BIN", "CD.BIN"},
        {"a folder", "Games", "Games"},
        {"nothing selected: the folder shown", "", "."},
        {"a file that is no image", "notes.txt", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Written inside the watch and read after the browser has returned, since by then the
        // dialog can no longer be asked.
        bool stayedOpen = false;
        WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
            EXPECT_EQ(dialog->nameFilters(), ui::qt::ImageNameFilters());
            dialog->setDirectory(folder);
            // The name is typed, as a user would: the dialog lists the folder in the background,
            // and a selection made in the list before the listing is in would be dropped.
            auto* model = dialog->findChild<QFileSystemModel*>();
            ASSERT_NE(model, nullptr);
            // The folder has four entries. Three are enough here, so the wait also ends when the
            // name filter keeps notes.txt out of the list. qWaitFor runs the event loop, which the
            // background listing needs to make progress.
            EXPECT_TRUE(QTest::qWaitFor([&] {
                const QModelIndex shown = model->index(folder);
                return !model->canFetchMore(shown) && model->rowCount(shown) >= 3;
            }));
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            name->setText(c.select);
            // accept is protected in QFileDialog, so it is called by name through the meta-object.
            // The call is direct, and the dialog has decided by the time it returns.
            QMetaObject::invokeMethod(dialog, "accept");
            stayedOpen = dialog->isVisible();
            if (stayedOpen) {
                // A refused file leaves the browser waiting. Without this reject BrowseForFolder
                // would not return and the test would hang.
                dialog->reject();
            }
        });
        const ui::tcBrowseResult chosen = Backend().BrowseForFolder(
            nullptr, "Select CD Path", BIF_RETURNONLYFSDIRS | BIF_BROWSEINCLUDEFILES);
        if (*c.taken == '\0') {
            EXPECT_TRUE(stayedOpen);
            EXPECT_FALSE(chosen.chosen);
            continue;
        }
        // cleanPath resolves the "." of the case with nothing selected: folder/. becomes the
        // folder itself, which is the path the browser should return.
        const QString path = QDir::cleanPath(QDir(folder).filePath(c.taken));
        EXPECT_FALSE(stayedOpen);
        EXPECT_TRUE(chosen.chosen);
        EXPECT_TRUE(chosen.hasPath);
        EXPECT_EQ(chosen.path, path.toStdString());
        EXPECT_EQ(chosen.displayName, QFileInfo(path).fileName().toStdString());
    }

    // Without the flag the browser stays one of folders.
    WhenModal([](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        dialog->reject();
    });
    EXPECT_FALSE(Backend().BrowseForFolder(nullptr, "Select Install Path", 1).chosen);
}

TEST(QtControls, ProgressBarsKeepThirtyTwoBitLimitsAndShowAnEmptyRangeEmpty) {
    tcDialog page(IDD_INSTALLING);
    const HWND bar = page.Item(IDC_FILE_BAR);
    auto* widget = qobject_cast<QProgressBar*>(page.Control(IDC_FILE_BAR));
    // The limit is far beyond 65535, the most a 16-bit range can hold, but within a signed 32-bit
    // int. Truncation anywhere on the way would show in the answers below.
    Backend().SendControlMessage(bar, PBM_SETRANGE32, 0, 540393000);
    // PBM_SETPOS answers the position before the change: first 0, then 270196500, which is half of
    // the range.
    EXPECT_EQ(Backend().SendControlMessage(bar, PBM_SETPOS, 270196500, 0), 0);
    EXPECT_EQ(Backend().SendControlMessage(bar, PBM_SETPOS, 540393000, 0), 270196500);
    // With FALSE, PBM_GETRANGE answers the upper limit; TRUE would ask for the lower one.
    EXPECT_EQ(Backend().SendControlMessage(bar, PBM_GETRANGE, FALSE, 0), 540393000);
    Backend().WaitForMessage(0); // the loop waits: the widget shows the last value
    EXPECT_EQ(widget->value(), 540393000);
    // A zero-length file: the range 0 to 0 is an empty bar, not Qt's busy animation.
    Backend().SendControlMessage(bar, PBM_SETRANGE32, 0, 0);
    Backend().SendControlMessage(bar, PBM_SETPOS, 0, 0);
    Backend().WaitForMessage(0);
    // Qt animates a bar whose minimum and maximum are both 0, so the widget is given a range with
    // some width and stands at its start. The record still answers 0 as its limit, so widget and
    // record differ on purpose here.
    EXPECT_LT(widget->minimum(), widget->maximum());
    EXPECT_EQ(widget->value(), widget->minimum());
    EXPECT_EQ(Backend().SendControlMessage(bar, PBM_GETRANGE, FALSE, 0), 0);
}

// A transfer moves a bar every few kilobytes: the record answers each position at once, the
// widget is given the newest at most once a frame, and the last one whenever the loop waits, a
// window is shown or hidden, the bar paints or a frame passes in a loop not the layer's.
TEST(QtControls, ABarsWidgetIsGivenTheNewestPositionOnceAFrameAndAlwaysTheLast) {
    tcDialog page(IDD_INSTALLING);
    Backend().ShowWindow(page.handle, SW_SHOWNORMAL);
    const HWND bar = page.Item(IDC_FILE_BAR);
    auto* widget = qobject_cast<QProgressBar*>(page.Control(IDC_FILE_BAR));
    ASSERT_NE(widget, nullptr);
    int shown = 0;
    // valueChanged fires when the widget's value really changes, so this counts the updates that
    // reached the widget and not the positions sent.
    QObject::connect(widget, &QProgressBar::valueChanged, [&shown] { ++shown; });
    constexpr int REPORTS = 20000;
    Backend().SendControlMessage(bar, PBM_SETRANGE32, 0, REPORTS);
    QElapsedTimer clock;
    clock.start();
    int wrongAnswers = 0;
    for (int position = 1; position <= REPORTS; ++position) {
        // Setting a position answers the one before, so position 1 must answer 0 and position 500
        // must answer 499. PBM_GETPOS must already know the new one, even though the widget may
        // still lag behind.
        if (Backend().SendControlMessage(bar, PBM_SETPOS, position, 0) != position - 1 ||
            Backend().SendControlMessage(bar, PBM_GETPOS, 0, 0) != position) {
            // Counted instead of checked on the spot, so that one fault gives a single failure and
            // not up to 20000 of them.
            ++wrongAnswers;
        }
        Backend().PeekMessage(nullptr, false); // the page's pump after every report
    }
    // The limit on updates grows with the time the loop took: 300 ms allow 300 / 15 + 2 = 22 of
    // them for 20000 reports. A slow machine is thus allowed more and does not fail for being
    // slow.
    const qint64 elapsed = clock.elapsed();
    EXPECT_EQ(wrongAnswers, 0);
    // A frame is 16 ms; a coarse timer may come a little early.
    EXPECT_LE(shown, elapsed / 15 + 2) << "in " << elapsed << " ms";
    // The last position may still be waiting for its frame. Entering the wait hands it to the
    // widget, so a finished transfer does not stop short of the end.
    Backend().WaitForMessage(0);
    EXPECT_EQ(widget->value(), REPORTS);

    const struct {
        const char* when;
        std::function<void()> act;
    } cases[] = {
        {"the bar paints", [widget] { static_cast<void>(widget->grab()); }},
        {"the page hides", [&page] { Backend().ShowWindow(page.handle, SW_HIDE); }},
        {"the page shows", [&page] { Backend().ShowWindow(page.handle, SW_SHOWNORMAL); }},
        {"a frame passes in a loop of Qt's",
         [widget] {
             // qWaitFor runs Qt's own loop and not the backend's wait, so just the frame timer can
             // bring the value over. Its result is dropped because the check after the case covers
             // a timeout.
             static_cast<void>(QTest::qWaitFor([widget] { return widget->value() == 7; }, 5000));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        // 3 is sent and shown first, so that the 7 arrives within the same frame and is held back.
        // The case's action then has to bring it to the widget.
        Backend().SendControlMessage(bar, PBM_SETPOS, 3, 0);
        Backend().WaitForMessage(0);
        Backend().SendControlMessage(bar, PBM_SETPOS, 7, 0);
        EXPECT_EQ(Backend().SendControlMessage(bar, PBM_GETPOS, 0, 0), 7);
        c.act();
        EXPECT_EQ(widget->value(), 7);
    }
}

// The copy names every file in the caption: the record takes each text at once; the widget
// shows a text at once when it was given none for a frame, else the newest once a frame, with
// the bars, and whenever the loop waits, a window is shown or hidden or the text paints.
TEST(QtControls, AStaticTextChangedWithinAFrameShowsTheNewestOnceAFrame) {
    tcDialog page(IDD_INSTALLING);
    Backend().ShowWindow(page.handle, SW_SHOWNORMAL);
    const HWND caption = page.Item(IDC_FILE_CAPTION);
    const HWND bar = page.Item(IDC_FILE_BAR);
    auto* label = qobject_cast<QLabel*>(page.Control(IDC_FILE_CAPTION));
    ASSERT_NE(label, nullptr);
    Backend().SetWindowText(caption, "Copying d:\\first.dat");
    EXPECT_EQ(label->text(), "Copying d:\\first.dat") << "the first text shows at once";

    constexpr int FILES = 3000;
    Backend().SendControlMessage(bar, PBM_SETRANGE32, 0, FILES);
    QElapsedTimer clock;
    clock.start();
    int wrongAnswers = 0;
    int shown = 0;
    // QLabel has no signal for a changed text, so the loop compares the shown text after each pump
    // and counts the differences.
    QString last = label->text();
    for (int file = 1; file <= FILES; ++file) {
        const std::string text = "Copying d:\\vault\\f" + std::to_string(file) + ".dat";
        Backend().SetWindowText(caption, text);
        // The record must answer the newest text even when the label still shows an older one.
        if (Backend().GetWindowText(caption) != text) {
            ++wrongAnswers;
        }
        // The bar moves along with the caption, as in a real copy, so both have something pending
        // for the same frame.
        Backend().SendControlMessage(bar, PBM_SETPOS, file, 0);
        Backend().PeekMessage(nullptr, false); // the page's pump after every report
        if (label->text() != last) {
            ++shown;
            last = label->text();
        }
    }
    const qint64 elapsed = clock.elapsed();
    EXPECT_EQ(wrongAnswers, 0);
    EXPECT_LE(shown, elapsed / 15 + 2) << "in " << elapsed << " ms";
    Backend().WaitForMessage(0);
    EXPECT_EQ(label->text(), QString("Copying d:\\vault\\f%1.dat").arg(FILES));

    // A text too long for its box is narrowed and shortened when it is shown, whenever that is.
    const std::string deep = "Copying d:\\" + std::string(200, 'x') + "\\end.dat";
    const struct {
        const char* when;
        std::function<void()> act;
    } cases[] = {
        {"the text paints", [label] { static_cast<void>(label->grab()); }},
        {"the page hides", [&page] { Backend().ShowWindow(page.handle, SW_HIDE); }},
        {"the page shows", [&page] { Backend().ShowWindow(page.handle, SW_SHOWNORMAL); }},
        {"a frame passes in a loop of Qt's",
         [label] {
             static_cast<void>(
                 QTest::qWaitFor([label] { return label->text().endsWith("end.dat"); }, 5000));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        // Showing a short text first removes the result of the case before, which would otherwise
        // satisfy the checks. It also makes the long text arrive within a frame, so that it is
        // held back until the case's action.
        Backend().SetWindowText(caption, "Checking");
        Backend().WaitForMessage(0);
        Backend().SetWindowText(caption, deep);
        c.act();
        EXPECT_TRUE(label->text().startsWith("Copying d:\\")) << label->text().toStdString();
        EXPECT_TRUE(label->text().endsWith("end.dat")) << label->text().toStdString();
        EXPECT_TRUE(label->text().contains(QChar(0x2026))) << label->text().toStdString();
        // The caption is still whole in the record, however much of it the label had to leave out.
        EXPECT_EQ(Backend().GetWindowText(caption), deep);
    }
}

TEST(QtControls, SystemMenuItemsPostTheirCommand) {
    tcDialog backdrop(IDD_BACKDROP);
    EXPECT_TRUE(Backend().AppendSystemMenuItem(backdrop.handle, MF_SEPARATOR, 0, ""));
    EXPECT_TRUE(Backend().AppendSystemMenuItem(backdrop.handle, MF_STRING, 0x0010, "&About..."));
    // The menu starts with the standard entries, and appended ones follow after Close. A separator
    // appears in the list below as an empty text.
    QMenu* menu = Backend().SystemMenu(backdrop.handle);
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction* action : menu->actions()) {
        items << action->text();
    }
    EXPECT_EQ(items, (QStringList{"&Restore", "Mi&nimize", "", "&Close\tAlt+F4", "", "&About..."}));
    TakeQueue();
    // The last action is the About entry appended above. Triggering it must post WM_SYSCOMMAND to
    // the owning window with the id it was appended with.
    menu->actions().back()->trigger();
    const std::vector<MSG> queued = TakeQueue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].hwnd, backdrop.handle);
    EXPECT_EQ(queued[0].message, WM_SYSCOMMAND);
    EXPECT_EQ(queued[0].wParam, 0x0010u);
    // A control has no system menu.
    EXPECT_FALSE(Backend().AppendSystemMenuItem(backdrop.Item(-1), MF_STRING, 1, "x"));
}

TEST(QtControls, DestroyingAnOwnerDestroysItsDialogsAndTheirWidgets) {
    // Plain handles instead of tcDialog, because the test destroys the owner itself and the page
    // has to go with it.
    const HWND owner = Backend().CreateDialogWindow(*FindDialogTemplate(IDD_BACKDROP), nullptr);
    const HWND page = Backend().CreateDialogWindow(*FindDialogTemplate(IDD_START), owner);
    // QPointer turns null when its widget is deleted, which is how the checks below can tell a
    // deleted widget from a hidden one.
    QPointer<QWidget> pageWidget = Backend().Widget(page);
    QPointer<QWidget> next = ControlWidget(page, IDC_NEXT);
    EXPECT_EQ(pageWidget->parentWidget(), Backend().Widget(owner)) << "owned: transient child";
    Backend().DestroyWindow(owner);
    EXPECT_TRUE(pageWidget.isNull());
    EXPECT_TRUE(next.isNull());
    EXPECT_EQ(Backend().Widget(page), nullptr);
    // The record outlives the widget: the handle can still be looked up, is marked destroyed and
    // still answers its last text. Code that holds a handle across the destruction can therefore
    // go on asking about it.
    EXPECT_TRUE(Backend().Find(page)->destroyed);
    EXPECT_EQ(Backend().GetWindowText(page), "KOV: Halvenmoor Setup -- Start");
}

// Windows on desktops that place and size them themselves (Wayland compositors above all).

/// The window's state once the pending events were delivered.
Qt::WindowStates SettledState(QWidget& window) {
    // A changed window state and the backend's reaction to it may arrive as events, so reading the
    // state without this could give the value from before.
    QCoreApplication::processEvents();
    return window.windowState();
}

TEST(QtWindows, FixedSizeDialogsOfferNoMaximiseAndStayTheirSizeWhenMaximisedAnyway) {
    for (const DialogTemplate& dialog : AllDialogTemplates()) {
        SCOPED_TRACE(dialog.id);
        tcDialog window(dialog.id);
        QWidget* widget = Backend().Widget(window.handle);
        const Qt::WindowFlags flags = widget->windowFlags();
        EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
        EXPECT_TRUE(flags.testFlag(Qt::MSWindowsFixedSizeDialogHint));
        EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint)) << "else Qt adds its own buttons";
        // Equal minimum and maximum sizes leave the window system no room to resize the dialog.
        EXPECT_EQ(widget->minimumSize(), widget->maximumSize());
        const QSize size = widget->size();
        Backend().ShowWindow(window.handle, SW_SHOWNORMAL);
        // Both ways a desktop can enlarge a window are tried in turn on the same dialog, so the
        // second one also shows that it recovered from the first.
        for (const auto large : {&QWidget::showMaximized, &QWidget::showFullScreen}) {
            (widget->*large)();
            EXPECT_EQ(SettledState(*widget) & (Qt::WindowMaximized | Qt::WindowFullScreen), 0);
            EXPECT_EQ(widget->size(), size);
            EXPECT_TRUE(widget->isVisible()) << "shown again after the maximise";
        }
    }
}

// On Wayland the backdrop asks for full screen, so that the compositor keeps it under the pages;
// elsewhere it is maximised over the screen's free area.
TEST(QtWindows, TheBackdropCoversTheScreenMaximisedOrOnWaylandFullScreen) {
    tcDialog backdrop(IDD_BACKDROP);
    QWidget* widget = Backend().Widget(backdrop.handle);
    Backend().ShowWindow(backdrop.handle, SW_SHOWMAXIMIZED);
    // Full screen covers the whole geometry of the screen. A maximised window gets the available
    // part, without panels or docks, so each branch compares with a different size.
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        EXPECT_TRUE(SettledState(*widget).testFlag(Qt::WindowFullScreen));
        EXPECT_EQ(widget->size(), widget->screen()->geometry().size());
    } else {
        EXPECT_TRUE(SettledState(*widget).testFlag(Qt::WindowMaximized));
        EXPECT_EQ(widget->size(), widget->screen()->availableGeometry().size());
    }
}

TEST(QtWindows, ABoxIsFixedWithoutMaximiseAndAnswersAfterAForcedMaximise) {
    tcDialog page(IDD_START);
    Backend().ShowWindow(page.handle, SW_SHOWNORMAL);
    // Filled inside the watch while the box is open, because the box is gone once MessageBox has
    // returned.
    Qt::WindowFlags flags;
    QSize before;
    QSize after;
    QWindow* transientParent = nullptr;
    WhenModal([&](QWidget* modal) {
        flags = modal->windowFlags();
        before = modal->size();
        transientParent = modal->windowHandle()->transientParent();
        modal->showMaximized();
        // Delivers the state change, so that the size read next is the one the box settled on and
        // not one from the middle of the maximise.
        SettledState(*modal);
        after = modal->size();
        // Shown again, the box still runs and takes its answer.
        QTest::mouseClick(qobject_cast<QMessageBox*>(modal)->button(QMessageBox::No),
                          Qt::LeftButton);
    });
    // The answer comes from the click made after the forced maximise, so IDNO also proves that the
    // box was still running its wait. Had the maximise ended the box, there would have been
    // nothing to click.
    EXPECT_EQ(Backend().MessageBox(page.handle, "Sure?", "Cancel Setup?", MB_YESNO), IDNO);
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint)) << "else Qt adds its own buttons";
    EXPECT_EQ(after, before);
    EXPECT_EQ(transientParent, Backend().Widget(page.handle)->windowHandle())
        << "a compositor centres and stacks the box over its page";
}

TEST(QtWindows, OwnedWindowsNameTheirOwnerAsTransientParent) {
    tcDialog backdrop(IDD_BACKDROP);
    // The page needs no destroy call of its own: it is owned by the backdrop and goes with it at
    // the end of the test.
    const HWND page = Backend().CreateDialogWindow(*FindDialogTemplate(IDD_START), backdrop.handle);
    QWidget* pageWidget = Backend().Widget(page);
    // Neither window was shown, yet the native window must already exist. The transient parent is
    // a property of that native window and has to be set before the desktop first places it.
    ASSERT_NE(pageWidget->windowHandle(), nullptr);
    EXPECT_EQ(pageWidget->windowHandle()->transientParent(),
              Backend().Widget(backdrop.handle)->windowHandle());
    EXPECT_EQ(pageWidget->windowModality(), Qt::NonModal) << "pages are modeless";
    QWindow* browserParent = nullptr;
    WhenModal([&](QWidget* modal) {
        browserParent = modal->windowHandle()->transientParent();
        modal->close();
    });
    // The result does not matter here; the call is made for the parent its dialog gets. Closing
    // the dialog in the watch ends the wait.
    Backend().BrowseForFolder(page, "Choose", 0);
    EXPECT_EQ(browserParent, pageWidget->windowHandle());
}

TEST(QtWindows, AnOwnerlessDialogOverShownWindowsBelongsToTheFrontOneAndBlocksTheRest) {
    {
        // The first window of the program has nobody to belong to.
        tcDialog first(IDD_BACKDROP);
        // Runs in a scope of its own so that this window is destroyed before the next ones are
        // created, and no window is shown while it is created.
        EXPECT_EQ(Backend().Find(first.handle)->owner, nullptr);
        EXPECT_EQ(Backend().Widget(first.handle)->windowModality(), Qt::NonModal);
    }
    tcDialog backdrop(IDD_BACKDROP);
    const HWND page = Backend().CreateDialogWindow(*FindDialogTemplate(IDD_START), backdrop.handle);
    Backend().ShowWindow(backdrop.handle, SW_SHOWMAXIMIZED);
    Backend().ShowWindow(page, SW_SHOWNORMAL);
    TakeQueue();
    // As the window layer's DoModal creates the About box: no owner, then shown.
    const HWND about = Backend().CreateDialogWindow(*FindDialogTemplate(IDD_ABOUTBOX), nullptr);
    Backend().ShowWindow(about, SW_SHOW);
    QWidget* aboutWidget = Backend().Widget(about);
    // The dialog was created with a null owner, and the backend put in the front window. The
    // backdrop is shown too but lies behind the page, so it is not chosen.
    EXPECT_EQ(Backend().Find(about)->owner, page) << "the page was in front";
    EXPECT_EQ(aboutWidget->windowHandle()->transientParent(),
              Backend().Widget(page)->windowHandle());
    EXPECT_EQ(aboutWidget->windowModality(), Qt::ApplicationModal);
    // Clicks as the window system delivers them (the QWindow overload), where modality applies.
    const auto clickAsTheUser = [](QWidget* button) {
        QWidget* window = button->window();
        // The click is given to the window, so the middle of the button has to be converted into
        // the window's coordinates.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          button->mapTo(window, button->rect().center()));
    };
    // The blocked button is clicked first. If its click got through, its message would be in the
    // queue as well and the count below would be 2.
    clickAsTheUser(ControlWidget(page, IDC_NEXT));
    clickAsTheUser(ControlWidget(about, IDOK));
    const std::vector<MSG> queued = TakeQueue();
    ASSERT_EQ(queued.size(), 1u) << "Next takes no click while About is open";
    EXPECT_EQ(queued[0].hwnd, about);
    EXPECT_EQ(LOWORD(queued[0].wParam), IDOK);
    Backend().DestroyWindow(about);
}

TEST(QtPlatform, ThePluginIsChosenFromLiveDisplaysAndNoneGivesAReason) {
    // The facts are, in order: the platform asked for, the Wayland display's name, whether it
    // answers, whether the Wayland plugin is there, the X display's name and whether that answers.
    // Passing them in as plain values lets every combination be tried on any machine.
    const struct {
        const char* label;
        ui::tcDisplayFacts facts;
        const char* platform;
        const char* reason; ///< a part of the problem text; "" when a platform is chosen
    } cases[] = {
        {"Wayland with its plugin", {"", "wayland-0", true, true, ":0", true}, "wayland", ""},
        {"Wayland without the plugin, XWayland",
         {"", "wayland-0", true, false, ":0", true},
         "xcb",
         ""},
        {"Wayland without the plugin, no X",
         {"", "wayland-0", true, false, "", false},
         "",
         "qt6-wayland"},
        {"stale WAYLAND_DISPLAY, live X", {"", "gone", false, true, ":0", true}, "xcb", ""},
        {"stale WAYLAND_DISPLAY alone",
         {"", "gone", false, true, "", false},
         "",
         "WAYLAND_DISPLAY names 'gone'"},
        {"both stale", {"", "gone", false, true, ":9", false}, "", "DISPLAY names ':9'"},
        {"stale DISPLAY", {"", "", false, true, ":9", false}, "", "no X server"},
        {"nothing", {"", "", false, true, "", false}, "", "neither DISPLAY nor WAYLAND_DISPLAY"},
        {"the user's choice", {"offscreen", "", false, false, "", false}, "offscreen", ""},
        {"a list: the first that starts",
         {"wayland;xcb", "gone", false, true, ":0", true},
         "xcb",
         ""},
        {"a named platform that cannot start",
         {"wayland", "gone", false, true, "", false},
         "",
         "QT_QPA_PLATFORM names 'wayland'"},
    };
    // Traced for the list "wayland;xcb": the Wayland display is gone, so the first entry cannot
    // start; X answers on :0, so xcb is taken and no problem is reported. A single named platform
    // that cannot start is refused and not replaced by another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Filled beforehand, so that a successful choice has to clear the text and cannot pass by
        // leaving it alone.
        std::string problem = "left over";
        EXPECT_EQ(ui::ChoosePlatform(c.facts, problem), c.platform);
        if (*c.reason == '\0') {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
        }
    }
}

/// Runs the windowed wizard with the display variables given (and no others), its standard
/// error into a file; answers its exit status and that text.
std::pair<int, std::string> RunWizard(const std::string& variables, const fs::path& scratch) {
    const std::string wizard = std::string(HM_BINARY_DIR) + "/app/hminstall-wizard";
    const fs::path err = scratch / "err.txt";
    // The variables go in unquoted, so that the shell splits several assignments, and they follow
    // the -u options, so that they are set after the clearing. XDG_RUNTIME_DIR is the scratch
    // directory, where a Wayland name such as wayland-9 is looked up. The paths are in single
    // quotes and must not contain one themselves.
    const std::string command = "cd '" + scratch.string() +
                                "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "
                                "-u HMINSTALL_UI_SCRIPT HOME='" +
                                scratch.string() + "' XDG_RUNTIME_DIR='" + scratch.string() + "' " +
                                variables + " '" + wizard + "' < /dev/null > /dev/null 2> '" +
                                err.string() + "'";
    const int status = std::system(command.c_str());
    std::ifstream in(err);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // system answers a wait status that has to be taken apart. A wizard ended by a signal shows up
    // as -1 or as the shell's own status above 128, and neither can be mistaken for the expected
    // 2.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

TEST(QtPlatform, AStaleWaylandOrXDisplayGetsOurMessageAndStatus2NeverAnAbort) {
    // The process id in the name keeps test programs running at the same time out of each other's
    // directory.
    const fs::path scratch = fs::temp_directory_path() / ("hm_stale_" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    // A socket file whose compositor is gone: bound, then closed.
    const std::string socketPath = (scratch / "wayland-9").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array, so a long temporary directory could overflow it. The strict
    // comparison leaves room for the terminating zero that the copy below includes.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // bind creates the socket file, and closing the descriptor does not remove it. What remains is
    // a name that exists but refuses connections, which differs from wayland-none, where there is
    // no file at all.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    const struct {
        const char* variables;
        const char* message;
    } cases[] = {
        {"WAYLAND_DISPLAY=wayland-9", "WAYLAND_DISPLAY names 'wayland-9', where no Wayland"},
        {"WAYLAND_DISPLAY=wayland-none", "WAYLAND_DISPLAY names 'wayland-none'"},
        {"WAYLAND_DISPLAY=wayland-9 DISPLAY=:93", "DISPLAY names ':93', which has no X server"},
        {"DISPLAY=:93", "DISPLAY names ':93', which has no X server"},
        {"QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wayland-9",
         "QT_QPA_PLATFORM names 'wayland', which cannot start here"},
    };
    // Each case starts the real program, so the message and the status are those a user would get.
    // An abort inside Qt would give another status and fail the first check.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variables);
        const auto [status, err] = RunWizard(c.variables, scratch);
        EXPECT_EQ(status, 2) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_NE(err.find("the wizard needs a display"), std::string::npos) << err;
    }
    // The overload with an error code does not throw, so a directory that cannot be removed does
    // not fail the test.
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
}

} // namespace
} // namespace gui
