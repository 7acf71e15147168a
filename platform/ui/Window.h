// Window objects of the window layer: CWnd, the system menu and the controls dialogs use.
#pragma once

#include "platform/ui/Backend.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/WinTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CWnd;

/// The system menu of one window.
class CMenu {
public:
    explicit CMenu(CWnd* window) : m_window(window) {}
    /// Appends MF_STRING (id and text) or MF_SEPARATOR. FALSE when the window has no menu.
    BOOL AppendMenu(UINT flags, UINT id = 0, const char* text = nullptr);

private:
    CWnd* m_window;
};

/// A window object bound to a window of the backend. Messages reach it through WindowProc,
/// which calls the virtual handlers; what they leave undone goes to DefWindowProc.
class CWnd {
public:
    CWnd() = default;
    /// Destroys a window it still owns (a control it is only bound to is released instead).
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }

    /// The object bound to a handle: the one attached, or a temporary one that lives as long as
    /// the window. Null for a null handle.
    static CWnd* FromHandle(HWND window);

    /// Binds this object to an existing window that it does not own (a dialog's control).
    /// FALSE when it is bound already or the handle is null.
    BOOL SubclassWindow(HWND window);
    /// Releases the binding without destroying the window; answers the handle.
    HWND UnsubclassWindow();
    /// Destroys the window, its owned windows and its controls. FALSE when there is none.
    virtual BOOL DestroyWindow();

    /// The message handler: calls the handlers below and DefWindowProc for the rest.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    /// Default processing: WM_SYSCOMMAND SC_CLOSE sends WM_CLOSE, SC_MINIMIZE and SC_RESTORE
    /// change the show state; WM_SETTEXT/WM_GETTEXT set and copy the text (lParam a pointer to
    /// the text or to a buffer of wParam characters); WM_ICONERASEBKGND erases through the
    /// context in wParam; other messages go to the backend's window state.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    /// Default processing of the message being handled.
    LRESULT Default();

    /// Sends to this window at once; posts to this window's queue entry.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    /// Answers whether the window was visible before.
    BOOL ShowWindow(int command);
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;
    DWORD GetStyle() const;
    /// Removes then adds style bits; TRUE when the style changed.
    BOOL ModifyStyle(DWORD remove, DWORD add);
    void GetClientRect(RECT* rect) const;
    void SetWindowText(const char* text);
    void GetWindowText(std::string& text) const;
    /// Copies at most maxCount - 1 characters and the terminator; answers the length copied.
    int GetWindowText(char* buffer, int maxCount) const;
    int GetWindowTextLength() const;
    /// The control of this dialog with that identifier, or null.
    CWnd* GetDlgItem(int id) const;
    /// The system menu, or null when the window has none. revert is not used.
    CMenu* GetSystemMenu(BOOL revert);
    /// A modal message box owned by this window; answers the button chosen. When it closes, the
    /// focus goes back where RestoreFocus puts it.
    int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK);
    /// Gives this control (or this dialog itself) the keyboard focus of its dialog.
    void SetFocus();

    /// The font drawing starts with on this window.
    virtual ui::tcFontSpec GetWindowFont() const;

protected:
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual void OnSysCommand(UINT id, LPARAM lParam);
    virtual void OnPaint();
    virtual HBRUSH OnCtlColor(CDC* dc, CWnd* window, UINT ctlColor);
    virtual void OnClose();
    virtual void OnDestroy() {}
    /// After a message box of this window: hadFocus (the focus before the box) gets it back.
    virtual void RestoreFocus(HWND hadFocus);

    /// Attaches a window that this object owns (created through it).
    void AttachOwned(HWND window);

private:
    friend LRESULT ui::SendMessage(HWND, UINT, WPARAM, LPARAM);
    void Detach();

    bool m_owned = false;
    MSG m_current{};
    std::unique_ptr<CMenu> m_systemMenu;
};

/// A push button or check box.
class CButton : public CWnd {
public:
    /// BM_GETCHECK: 1 for a ticked box.
    int GetCheck() const;
    /// BM_SETCHECK.
    void SetCheck(int check);
};

/// A single-line edit box.
class CEdit : public CWnd {};

/// A static text or picture.
class CStatic : public CWnd {};

/// A progress bar with 32-bit limits.
class CProgressCtrl : public CWnd {
public:
    void SetRange32(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    /// Answers the previous position.
    int SetPos(int position);
    int GetPos() const;
};

// List controls. No dialog of the program has one, so they keep their items themselves and
// are never shown; they exist for the library's window utilities.

inline constexpr int CB_ERR = -1;
inline constexpr int LB_ERR = -1;

/// Items with a text and a data value, and one selection (or none).
class CListItems : public CWnd {
public:
    int GetCount() const { return static_cast<int>(m_items.size()); }
    /// Appends an item; answers its index.
    int AddString(const char* text);
    /// CB_ERR/LB_ERR (-1) for an index out of range.
    std::uintptr_t GetItemData(int index) const;
    int SetItemData(int index, std::uintptr_t data);
    int GetCurSel() const { return m_selection; }
    /// Selects the item, or clears the selection for -1; answers -1 for an index out of range.
    int SetCurSel(int index);

private:
    struct Item {
        std::string text;
        std::uintptr_t data = 0;
    };
    std::vector<Item> m_items;
    int m_selection = -1;
};

class CComboBox : public CListItems {};
class CListBox : public CListItems {};

struct TreeItem;
using HTREEITEM = TreeItem*;
inline HTREEITEM const TVI_ROOT = nullptr;

/// A tree of labelled items.
class CTreeCtrl : public CWnd {
public:
    CTreeCtrl();
    ~CTreeCtrl() override;
    /// Appends an item under parent (TVI_ROOT for the top level); answers it.
    HTREEITEM InsertItem(const char* text, HTREEITEM parent = TVI_ROOT);
    HTREEITEM GetRootItem() const;
    HTREEITEM GetChildItem(HTREEITEM item) const;
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
    std::string GetItemText(HTREEITEM item) const;

private:
    std::unique_ptr<TreeItem> m_root;
};
