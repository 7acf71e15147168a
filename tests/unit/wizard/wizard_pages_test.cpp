// Pages and the backdrop on their own: progress reports, outcomes, painting, colours, cancel.
#include "wizard_fixture.h"

#include "wizard/WizardTexts.h"

#include <cstring>

namespace {

// The Installing page's progress reports, without an installation.
class InstallingReports : public tcWizardTest {
protected:
    // The base class comes first because it installs the headless backend, in which Create makes
    // the window. The settings are connected before Create, so the page has its record from the
    // start. No backdrop or running wizard is involved.
    void SetUp() override {
        tcWizardTest::SetUp();
        page.settings = &settings;
        ASSERT_TRUE(page.Create(IDD_INSTALLING));
    }

    // The identifier must belong to a control of the page, as the result of the lookup is
    // dereferenced at once.
    const ui::tcHeadlessWindow& Control(int id) { return *backend.Control(page.m_hWnd, id); }

    // Declared before the page, which holds a pointer to it: members are destroyed in reverse
    // order, so the record outlives the page.
    InstallSettings settings;
    CInstallingPage page;
};

struct ReportCase {
    CopyProgress report;
    int allLow, allHigh, allPos; ///< bar 1005 afterwards
    int fileHigh, filePos;       ///< bar 1007 afterwards
    const char* caption;         ///< static 1008 afterwards
};

TEST_F(InstallingReports, FirstReportOfAFileResetsTheFileBarAndAdvancesTheTotal) {
    // The rows run in order on the same page, so each expectation includes what earlier reports
    // left behind. In the second row the files count has risen from 1 to 7, but 10000 bytes of the
    // file are already done, so the total bar stays at 1. It moves to 2 with the next report that
    // has no bytes done.
    const ReportCase cases[] = {
        // The first report of a file: both bars and the caption.
        {{25000, 0, "d:\\halven\\a.dat", 1562, 1, 540393000, 0},
         0,
         1562,
         1,
         25000,
         0,
         "Copying d:\\halven\\a.dat"},
        // Later reports of the same file move the file bar only.
        {{25000, 10000, "d:\\halven\\a.dat", 1562, 7, 540393000, 10000},
         0,
         1562,
         1,
         25000,
         10000,
         "Copying d:\\halven\\a.dat"},
        {{25000, 25000, "d:\\halven\\a.dat", 1562, 7, 540393000, 25000},
         0,
         1562,
         1,
         25000,
         25000,
         "Copying d:\\halven\\a.dat"},
        // A zero-length file gives the file bar the range 0 to 0.
        {{0, 0, "d:\\halven\\empty.dat", 1562, 2, 540393000, 25000},
         0,
         1562,
         2,
         0,
         0,
         "Copying d:\\halven\\empty.dat"},
        // The transfer's final report: no bytes and an empty name.
        {{0, 0, "", 1562, 2, 540393000, 25000}, 0, 1562, 2, 0, 0, "Copying "},
    };
    for (const ReportCase& c : cases) {
        // OnProgress gets a copy, so the comparisons below are made with the untouched row of the
        // table.
        CopyProgress report = c.report;
        EXPECT_EQ(page.OnProgress(&report), 0);
        const ui::tcHeadlessWindow& all = Control(IDC_ALL_FILES_BAR);
        const ui::tcHeadlessWindow& file = Control(IDC_FILE_BAR);
        EXPECT_EQ(all.rangeLow, c.allLow);
        EXPECT_EQ(all.rangeHigh, c.allHigh);
        EXPECT_EQ(all.position, c.allPos);
        EXPECT_EQ(file.rangeLow, 0);
        EXPECT_EQ(file.rangeHigh, c.fileHigh);
        EXPECT_EQ(file.position, c.filePos);
        EXPECT_EQ(Control(IDC_FILE_CAPTION).text, c.caption);
        // The page keeps the numbers of the last report but drops the name pointer, since the text
        // it points to need not exist after the call.
        const CopyProgress kept = page.LastProgress();
        EXPECT_EQ(kept.fileSize, c.report.fileSize);
        EXPECT_EQ(kept.fileBytesDone, c.report.fileBytesDone);
        EXPECT_EQ(kept.filesFound, c.report.filesFound);
        EXPECT_EQ(kept.expectedFiles, c.report.expectedFiles);
        EXPECT_EQ(kept.expectedBytes, c.report.expectedBytes);
        EXPECT_EQ(kept.bytesCopied, c.report.bytesCopied);
        EXPECT_EQ(kept.fileName, nullptr) << "the name lives only during the report";
    }
}

TEST_F(InstallingReports, EveryWaitingMessageIsDispatchedBeforeTheTransferGoesOn) {
    // A message whose handling posts another: both are handled within the one report.
    int questions = 0;
    backend.onMessageBox = [&](const ui::tcMessageBoxRecord&) {
        // Only the first question queues another click. Without this limit each answer would bring
        // a new question and the pump inside OnProgress would never find the queue empty.
        if (++questions == 1) {
            backend.Click(page.m_hWnd, IDCANCEL);
        }
        return IDNO;
    };
    // The click only waits in the queue here; it is handled when OnProgress pumps the messages.
    // Both questions get No, so the report returns 0 and the transfer may go on.
    backend.Click(page.m_hWnd, IDCANCEL);
    CopyProgress report{10, 0, "x", 1, 1, 10, 0};
    EXPECT_EQ(page.OnProgress(&report), 0);
    EXPECT_EQ(questions, 2);
    EXPECT_TRUE(backend.Queue().empty());
    EXPECT_FALSE(page.IsCancelRequested());
}

TEST_F(InstallingReports, ConfirmedCancelStopsAtTheNextReport) {
    backend.messageBoxAnswers = {IDYES};
    // Called directly, without the queue. Yes only sets the flag, and the page stays open because
    // the transfer is still running; the next report turns the flag into -1, the value that stops
    // the copying.
    page.OnCancel();
    EXPECT_TRUE(page.IsCancelRequested());
    EXPECT_TRUE(backend.Queue().empty()) << "no quit request, no closing";
    EXPECT_TRUE(backend.Find(page.m_hWnd) != nullptr && !backend.Find(page.m_hWnd)->destroyed);
    CopyProgress report{10, 0, "x", 1, 1, 10, 0};
    EXPECT_EQ(page.OnProgress(&report), -1);
    ASSERT_EQ(backend.messageBoxes.size(), 1u);
    EXPECT_EQ(backend.messageBoxes[0].text, CANCEL_QUESTION);
    EXPECT_EQ(backend.messageBoxes[0].type, MB_ICONWARNING | MB_YESNO);
}

TEST_F(InstallingReports, QuitRequestMetByThePumpIsConsumedAndStopsTheTransfer) {
    // The quit request keeps its place between two ordinary messages. The first pump handles one
    // message, takes out the request and returns -1, leaving one message. The second pump handles
    // that one and returns 0, which shows that the request was really removed and is not met
    // twice.
    PostMessage(page.m_hWnd, WM_NULL, 0, 0);
    PostQuitMessage(0);
    PostMessage(page.m_hWnd, WM_NULL, 0, 0);
    EXPECT_EQ(page.PumpPendingMessages(), -1);
    EXPECT_EQ(backend.Queue().size(), 1u) << "the pump stops at the quit request";
    EXPECT_EQ(page.PumpPendingMessages(), 0);
    EXPECT_EQ(page.PumpPendingMessages(), 0) << "an empty queue";

    PostQuitMessage(0);
    CopyProgress report{10, 0, "x", 1, 1, 10, 0};
    EXPECT_EQ(page.OnProgress(&report), -1);
    // A quit request stops the transfer through the return value alone; the cancel flag stays
    // reserved for a question answered with Yes.
    EXPECT_FALSE(page.IsCancelRequested());
}

TEST_F(InstallingReports, EnterDuringTheTransferNeitherAsksNorClosesThePage) {
    page.ShowWindow(SW_SHOWNORMAL);
    // Null means that no control has the focus. If Cancel had it, Enter would press the button and
    // raise the question.
    EXPECT_EQ(backend.GetFocus(page.m_hWnd), nullptr) << "the page itself, not Cancel";
    backend.PressKey(page.m_hWnd, VK_RETURN);
    CopyProgress report{10, 0, "a", 5, 1, 50, 0};
    EXPECT_EQ(page.OnProgress(&report), 0);
    EXPECT_TRUE(page.IsWindowVisible());
    EXPECT_FALSE(page.cancelRequested);
    EXPECT_TRUE(backend.messageBoxes.empty());
}

TEST_F(InstallingReports, HostOperationsUseThePage) {
    // The installation reports through these calls: status text goes into the same static that
    // shows the "Copying" caption, and boxes are owned by the page.
    page.SetStatusText("Installing Patch v2.13...");
    EXPECT_EQ(Control(IDC_FILE_CAPTION).text, "Installing Patch v2.13...");
    page.ShowMessageBox("Failed to save the Z.CFG file!", "File Error", MB_OK);
    ASSERT_EQ(backend.messageBoxes.size(), 1u);
    EXPECT_EQ(backend.messageBoxes[0].owner, page.m_hWnd);
    EXPECT_EQ(backend.messageBoxes[0].caption, "File Error");
    EXPECT_EQ(page.OwnerWindow(), page.m_hWnd);
    page.WaitForMessage(5); // returns at once on the headless backend
}

TEST_F(tcWizardTest, CompletedPageShowsTheOutcomeAndEndsWithoutAQuestion) {
    InstallSettings settings;
    CCompletedPage page;
    page.settings = &settings;
    ASSERT_TRUE(page.Create(IDD_COMPLETED));
    EXPECT_TRUE(page.EnterPage());
    EXPECT_EQ(backend.Control(page.m_hWnd, IDC_TEXT)->text, SUCCESS_TEXT);
    // The text is chosen on each entry from the flag as it is at that moment, so the same page can
    // show both outcomes one after the other.
    settings.installFailed = true;
    EXPECT_TRUE(page.EnterPage());
    const std::string failure = backend.Control(page.m_hWnd, IDC_TEXT)->text;
    EXPECT_EQ(failure.rfind("There were errors encountered during the Halvenmoor installation!  "
                            "There is no guarantee that the process was successfull.\n\r\n\r",
                            0),
              0u);
    EXPECT_NE(failure.find("README.TXT"), std::string::npos);

    // The plus turns each lambda into a plain function pointer. Every lambda has a type of its
    // own, and the braced list needs one common type for its four elements.
    for (auto act : {+[](ui::tcHeadlessBackend&b, HWND w) { b.Click(w, IDOK); },
                     +[](ui::tcHeadlessBackend&b, HWND w) { b.ClickCloseBox(w); },
                     +[](ui::tcHeadlessBackend&b, HWND w) { b.PressKey(w, VK_ESCAPE); },
                     +[](ui::tcHeadlessBackend&b, HWND w) { b.PressKey(w, VK_RETURN); }}) {
        // Each way of closing queues one message, and handling it posts the quit request. The
        // second PeekMessage removes that request, so the queue is empty again for the next round.
        act(backend, page.m_hWnd);
        MSG msg;
        ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
        DispatchMessage(&msg);
        ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, WM_QUIT);
        EXPECT_FALSE(PeekMessage(nullptr, nullptr, 0, 0, PM_NOREMOVE));
    }
    EXPECT_TRUE(backend.messageBoxes.empty());
}

// The backdrop's drawing: two notice lines with shadows, or the icon when minimised.
struct NoticeCase {
    RECT client;
    SIZE extent;
    int margin;
    POINT at;
};

TEST(NoticeLines, EndFiftyPixelsFromTheRightAboveTheBottom) {
    // The position is client size less text size less margin, with 50 fixed on the right: 1024 -
    // 420 - 50 = 554 and 768 - 13 - 10 = 745. The second line has the larger margin 30 and so sits
    // 20 pixels higher, at 725. In the last case 640 - 700 - 50 = -110: the result is not held at
    // 0, so the end of the line stays visible and its beginning is cut off.
    const NoticeCase cases[] = {
        {{0, 0, 1024, 768}, {420, 13}, TRADEMARK_BOTTOM_MARGIN, {554, 745}},
        {{0, 0, 1024, 768}, {420, 13}, DISCLAIMER_BOTTOM_MARGIN, {554, 725}},
        {{0, 0, 640, 480}, {700, 16}, 10, {-110, 454}}, // wider than the screen: off the left
    };
    for (const NoticeCase& c : cases) {
        const POINT at = NoticeLinePosition(c.client, c.extent, c.margin);
        EXPECT_EQ(at.x, c.at.x);
        EXPECT_EQ(at.y, c.at.y);
    }
}

class Backdrop : public tcWizardTest {
protected:
    void SetUp() override {
        tcWizardTest::SetUp();
        ASSERT_TRUE(backdrop.Create(IDD_BACKDROP));
    }

    // The result refers to the list kept in the backend's window record, not to a copy, so finish
    // with it before painting again.
    const std::vector<ui::tcDrawOp>& Paint() {
        backend.Paint(backdrop.m_hWnd);
        return backend.Find(backdrop.m_hWnd)->lastPaint;
    }

    CBackdropDlg backdrop;
};

TEST_F(Backdrop, NoticeLinesWithTheirShadowsForTheClientSizeAndTextExtents) {
    backend.SetClientSize(backdrop.m_hWnd, 800, 600);
    const auto& ops = Paint();
    ASSERT_EQ(ops.size(), 4u);
    // The headless backend measures text as 6 pixels for each character and 13 pixels high, which
    // makes the positions computable without a real font.
    const int trademarkWidth = static_cast<int>(std::strlen(TRADEMARK_NOTICE)) * 6;
    const int disclaimerWidth = static_cast<int>(std::strlen(DISCLAIMER_NOTICE)) * 6;
    const struct {
        const char* text;
        int x, y;
        COLORREF colour;
    } expected[] = {
        {TRADEMARK_NOTICE, 800 - trademarkWidth - 50 + 2, 600 - 13 - 10 + 2, 0x000000},
        {TRADEMARK_NOTICE, 800 - trademarkWidth - 50, 600 - 13 - 10, 0xC0C0C0},
        {DISCLAIMER_NOTICE, 800 - disclaimerWidth - 50 + 2, 600 - 13 - 30 + 2, 0x000000},
        {DISCLAIMER_NOTICE, 800 - disclaimerWidth - 50, 600 - 13 - 30, 0xC0C0C0},
    };
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ops[i].kind, ui::DrawKind::Text);
        EXPECT_EQ(ops[i].text, expected[i].text) << i;
        EXPECT_EQ(ops[i].x, expected[i].x) << i;
        EXPECT_EQ(ops[i].y, expected[i].y) << i;
        EXPECT_EQ(ops[i].textColor, expected[i].colour) << i;
        EXPECT_EQ(ops[i].backMode, TRANSPARENT);
        // A COLORREF holds red in its lowest byte and green in the next, so 0x4000 is a green of
        // 0x40 with no red or blue.
        EXPECT_EQ(ops[i].backColor, 0x4000u);
        EXPECT_EQ(ops[i].font.face, "MS Sans Serif");
        EXPECT_EQ(ops[i].font.pointTenths, 80);
    }
}

TEST_F(Backdrop, MinimisedPaintsOnlyItsIconAndTheLinesComeBackWhenRestored) {
    backend.SetClientSize(backdrop.m_hWnd, 37, 36);
    backdrop.ShowWindow(SW_MINIMIZE);
    const auto& icon = Paint();
    ASSERT_EQ(icon.size(), 2u);
    EXPECT_EQ(icon[0].kind, ui::DrawKind::IconBackground);
    EXPECT_EQ(icon[1].kind, ui::DrawKind::Icon);
    EXPECT_EQ(icon[1].iconId, IDR_MAINFRAME);
    // The 32-pixel icon is centred with integer division: (37 - 32 + 1) / 2 = 3 and (36 - 32 + 1)
    // / 2 = 2, the latter rounded down from 2.5.
    EXPECT_EQ(icon[1].x, (37 - 32 + 1) / 2);
    EXPECT_EQ(icon[1].y, (36 - 32 + 1) / 2);

    backdrop.ShowWindow(SW_RESTORE);
    EXPECT_EQ(Paint().size(), 4u);
}

TEST_F(Backdrop, OnlyTheDialogSurfaceIsDarkGreen) {
    COLORREF colour = 0;
    ASSERT_TRUE(ui::QueryBackgroundColour(backdrop.m_hWnd, nullptr, CTLCOLOR_DLG, colour));
    EXPECT_EQ(colour, 0x4000u);
    HWND title = backend.GetDlgItem(backdrop.m_hWnd, IDC_STATIC);
    // False means that the backdrop gives no colour of its own for the control, so only the
    // surface between the controls turns green.
    EXPECT_FALSE(ui::QueryBackgroundColour(backdrop.m_hWnd, title, CTLCOLOR_STATIC, colour));
    EXPECT_FALSE(
        ui::QueryBackgroundColour(backdrop.startPage.m_hWnd, nullptr, CTLCOLOR_DLG, colour))
        << "the pages keep the system colours";
}

TEST_F(Backdrop, WithoutAnActivePageCancelAsksItself) {
    // With a page active the backdrop would hand the cancel to it; null makes the backdrop ask in
    // its own name, as the owner of the boxes below shows.
    g_activePage = nullptr;
    backend.messageBoxAnswers = {IDNO, IDYES};
    backdrop.OnCancel();
    EXPECT_TRUE(backend.Queue().empty());
    // OnOK takes the same path as OnCancel, so Enter cannot close the backdrop unasked. The first
    // question got No and queued nothing; this one gets Yes and queues the quit request.
    backdrop.OnOK();
    ASSERT_EQ(backend.Queue().size(), 1u);
    EXPECT_EQ(backend.Queue().front().message, WM_QUIT);
    ASSERT_EQ(backend.messageBoxes.size(), 2u);
    EXPECT_EQ(backend.messageBoxes[0].owner, backdrop.m_hWnd);
    EXPECT_EQ(backend.messageBoxes[0].caption, CANCEL_TITLE);
    EXPECT_EQ(backend.messageBoxes[0].type, MB_ICONWARNING | MB_YESNO);
}

TEST_F(tcWizardTest, ConfirmPageShowsTheInstallPath) {
    InstallSettings settings;
    settings.installPath = "c:\\games\\halven\\";
    CConfirmPage page;
    page.settings = &settings;
    ASSERT_TRUE(page.Create(IDD_CONFIRM));
    // Create leaves the template's "..." in place. The path appears only when EnterPage copies it
    // from the settings, so it must run each time the path may have changed.
    EXPECT_EQ(backend.Control(page.m_hWnd, IDC_INSTALL_PATH_TEXT)->text, "...");
    EXPECT_TRUE(page.EnterPage());
    EXPECT_EQ(backend.Control(page.m_hWnd, IDC_INSTALL_PATH_TEXT)->text, "c:\\games\\halven\\");
}

} // namespace
