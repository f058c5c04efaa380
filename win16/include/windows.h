// windows.h: the 16-bit Windows services this program uses, offered on Qt 6.
//
// Every name and value here is the one a Windows 3.x program expects. Widths follow the
// 16-bit interface where the program depends on them: RECT members and BOOL are 16-bit
// signed, WPARAM and UINT 16-bit unsigned, LONG and file offsets 32-bit signed. LPARAM is
// pointer-sized because it carries pointers (LB_ADDSTRING, WM_GETTEXT).
//
// Handles are 16-bit slot numbers carried in distinct pointer types, so that an HWND cannot
// be passed where an HDC is wanted; a handle's value always fits the low word of an LPARAM
// (WM_COMMAND packs the control's handle and the notification code into it).
//
// Instances: the layer follows the 32-bit convention in which hPrevInstance is always 0.
// Every running instance registers its own window class; GetInstanceData has no earlier
// instance to read from and copies nothing.
//
// Text at this interface is 8-bit Windows-1252; the layer converts to and from Unicode at
// the widget boundary, and a character with no Windows-1252 form becomes '?'.
//
// The resource compiler reads this header too, for the values of the styles and the other
// names a resource script uses (it defines RC_INVOKED): it sees the macros only.
#pragma once

#ifndef RC_INVOKED
#include <cstddef>
#include <cstdint>

// ---- calling conventions and pointer qualifiers (no meaning on a flat 32/64-bit model) ----
#define FAR
#define NEAR
#define PASCAL
#define CDECL
#define WINAPI
#define CALLBACK
#define _export

// ---- basic types ----
typedef int16_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint16_t UINT;
typedef int32_t LONG;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef LONG LRESULT;
typedef DWORD COLORREF;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef char* PSTR;
typedef void* LPVOID;
typedef BYTE* LPBYTE;
typedef int* LPINT;

#define TRUE 1
#define FALSE 0
#ifndef NULL
#define NULL 0
#endif

#define DECLARE_HANDLE(name) \
    struct name##__ {        \
        int unused;          \
    };                       \
    typedef struct name##__* name

DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HINSTANCE);
DECLARE_HANDLE(HDC);
DECLARE_HANDLE(HGDIOBJ);
DECLARE_HANDLE(HMENU);
DECLARE_HANDLE(HICON);
DECLARE_HANDLE(HCURSOR);
DECLARE_HANDLE(HGLOBAL);
DECLARE_HANDLE(HRSRC);
typedef HGDIOBJ HBRUSH;
typedef HGDIOBJ HPEN;
typedef HGDIOBJ HFONT;
typedef HINSTANCE HMODULE;
typedef HGLOBAL HANDLE;
typedef HGLOBAL HLOCAL;
#endif  // RC_INVOKED

#define LOWORD(l) ((WORD)((DWORD)(l) & 0xFFFF))
#define HIWORD(l) ((WORD)(((DWORD)(l) >> 16) & 0xFFFF))
#define LOBYTE(w) ((BYTE)((w) & 0xFF))
#define HIBYTE(w) ((BYTE)(((WORD)(w) >> 8) & 0xFF))
#define MAKELONG(lo, hi) ((LONG)(((WORD)(lo)) | (((DWORD)((WORD)(hi))) << 16)))
#define MAKELPARAM(lo, hi) ((LPARAM)(DWORD)MAKELONG(lo, hi))
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)((c) & 0xFF))
#define GetGValue(c) ((BYTE)(((c) >> 8) & 0xFF))
#define GetBValue(c) ((BYTE)(((c) >> 16) & 0xFF))

// A resource named by number travels as a pointer whose value is below 65536.
#define MAKEINTRESOURCE(i) ((LPCSTR)(uintptr_t)(WORD)(i))
#define IS_INTRESOURCE(p) (((uintptr_t)(p) >> 16) == 0)

#ifndef RC_INVOKED
struct POINT {
    int16_t x;
    int16_t y;
};
struct RECT {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
};
typedef RECT* LPRECT;
typedef POINT* LPPOINT;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
    DWORD lPrivate;  // the layer's own: ties a queued input message to the event behind it
};
typedef MSG* LPMSG;

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[16];
};
typedef PAINTSTRUCT* LPPAINTSTRUCT;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
// The generic procedure address. `void (*)(void)` converts to and from every other
// procedure type without a cast warning; only the original type may be called.
typedef void(CALLBACK* FARPROC)(void);

struct CREATESTRUCT {
    void FAR* lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int16_t cy, cx, y, x;
    DWORD style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
};
typedef CREATESTRUCT* LPCREATESTRUCT;

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};
#endif  // RC_INVOKED

// ---- messages ----
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WM_USER 0x0400

// WM_SIZE's first parameter
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// form messages
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DC_HASDEFID 0x534B

// edit control messages
#define EM_GETSEL (WM_USER + 0)
#define EM_SETSEL (WM_USER + 1)
#define EM_LIMITTEXT (WM_USER + 21)

// button control messages
#define BM_SETSTYLE (WM_USER + 4)

// list box messages
#define LB_ADDSTRING (WM_USER + 1)
#define LB_INSERTSTRING (WM_USER + 2)
#define LB_DELETESTRING (WM_USER + 3)
#define LB_RESETCONTENT (WM_USER + 5)
#define LB_SETCURSEL (WM_USER + 7)
#define LB_GETCURSEL (WM_USER + 9)
#define LB_GETTEXT (WM_USER + 10)
#define LB_GETTEXTLEN (WM_USER + 11)
#define LB_GETCOUNT (WM_USER + 12)
#define LB_GETTOPINDEX (WM_USER + 15)
#define LB_SETTOPINDEX (WM_USER + 24)
#define LB_OKAY 0
#define LB_ERR (-1)
#define LB_ERRSPACE (-2)

// notification codes, in the high word of WM_COMMAND's second parameter
#define BN_CLICKED 0
#define BN_DOUBLECLICKED 5
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_ERRSPACE 0x0500
#define EN_MAXTEXT 0x0501
#define LBN_ERRSPACE (-2)
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define LBN_SELCANCEL 3
#define LBN_SETFOCUS 4
#define LBN_KILLFOCUS 5

// ---- window styles ----
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)
#define CW_USEDEFAULT ((int)0x8000)

#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_LOCALEDIT 0x20L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L

#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_MULTILINE 0x0004L
#define ES_UPPERCASE 0x0008L
#define ES_LOWERCASE 0x0010L
#define ES_PASSWORD 0x0020L
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define ES_NOHIDESEL 0x0100L
#define ES_READONLY 0x0800L

#define BS_PUSHBUTTON 0x00L
#define BS_DEFPUSHBUTTON 0x01L

#define SS_LEFT 0x00L
#define SS_CENTER 0x01L
#define SS_RIGHT 0x02L
#define SS_NOPREFIX 0x80L

#define LBS_NOTIFY 0x0001L
#define LBS_SORT 0x0002L
#define LBS_NOREDRAW 0x0004L
#define LBS_STANDARD (LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER)

// ---- class styles ----
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_PARENTDC 0x0080
#define CS_NOCLOSE 0x0200
#define CS_SAVEBITS 0x0800
#define CS_GLOBALCLASS 0x4000

// ---- ShowWindow ----
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9

// ---- message boxes ----
#define MB_OK 0x0000
#define MB_OKCANCEL 0x0001
#define MB_ABORTRETRYIGNORE 0x0002
#define MB_YESNOCANCEL 0x0003
#define MB_YESNO 0x0004
#define MB_RETRYCANCEL 0x0005
#define MB_TYPEMASK 0x000F
#define MB_ICONHAND 0x0010
#define MB_ICONQUESTION 0x0020
#define MB_ICONEXCLAMATION 0x0030
#define MB_ICONASTERISK 0x0040
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONMASK 0x00F0
#define MB_DEFBUTTON1 0x0000
#define MB_DEFBUTTON2 0x0100
#define MB_DEFBUTTON3 0x0200
#define MB_DEFMASK 0x0F00
#define MB_APPLMODAL 0x0000
#define MB_SYSTEMMODAL 0x1000
#define MB_TASKMODAL 0x2000
#define MB_MODEMASK 0x3000

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// ---- resources ----
#define RT_CURSOR MAKEINTRESOURCE(1)
#define RT_BITMAP MAKEINTRESOURCE(2)
#define RT_ICON MAKEINTRESOURCE(3)
#define RT_MENU MAKEINTRESOURCE(4)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_STRING MAKEINTRESOURCE(6)
#define RT_RCDATA MAKEINTRESOURCE(10)
#define RT_GROUP_ICON MAKEINTRESOURCE(14)

#define MF_SEPARATOR 0x0800
#define MF_POPUP 0x0010
#define MF_END 0x0080

#define IDI_APPLICATION MAKEINTRESOURCE(32512)
#define IDI_HAND MAKEINTRESOURCE(32513)
#define IDI_QUESTION MAKEINTRESOURCE(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCE(32515)
#define IDI_ASTERISK MAKEINTRESOURCE(32516)
#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDC_CROSS MAKEINTRESOURCE(32515)

// ---- GDI ----
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13

#define TRANSPARENT 1
#define OPAQUE 2

#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6

// ---- keyboard ----
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_F1 0x70

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

#ifndef RC_INVOKED
// ---- resource data, as the resource compiler writes it ----
//
// A program's resources are its resource script compiled to a .res image, which the build
// links in and names once with RESOURCE_IMAGE(bytes); FindResource looks names up in it
// without regard to case. Templates keep the Win32 binary layout, packed on 16-bit words.
#pragma pack(push, 2)
// A form's header: then its menu, class and caption (each 0x0000, 0xFFFF and an ordinal, or a
// zero-terminated UTF-16 string), with DS_SETFONT a point size and a face name, and then
// `cdit` items, each at a DWORD boundary.
struct DLGTEMPLATE {
    DWORD style;
    DWORD dwExtendedStyle;
    WORD cdit;
    short x, y, cx, cy;  // dialog units, relative to the owner's client area
};
// A control's header: then its class (0xFFFF and an ordinal: 0x0080 button, 0x0081 edit,
// 0x0082 static, 0x0083 listbox, 0x0084 scrollbar, 0x0085 combobox; or a string), its text
// (a string or an ordinal) and a WORD count of extra bytes that follow.
struct DLGITEMTEMPLATE {
    DWORD style;
    DWORD dwExtendedStyle;
    short x, y, cx, cy;
    WORD id;
};
#pragma pack(pop)
typedef const DLGTEMPLATE FAR* LPCDLGTEMPLATE;

namespace win16 {
// Registers a compiled resource image (a .res file's bytes) for as long as it lives.
class ResourceImage {
public:
    ResourceImage(const void* bytes, size_t size);
    ~ResourceImage();
    ResourceImage(const ResourceImage&) = delete;
    ResourceImage& operator=(const ResourceImage&) = delete;
};
}  // namespace win16
#define RESOURCE_IMAGE(bytes) static const ::win16::ResourceImage resourceImage_##bytes(bytes, sizeof(bytes))

// ---- find-first-file, with DOS rules over the current directory (dosfind.h) ----
#include "dosfind/dosfind.h"

// ---- KERNEL ----
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);

// There is never an earlier instance to read from: copies nothing and returns 0.
int WINAPI GetInstanceData(HINSTANCE hInstance, BYTE* pData, int cbData);
// On a flat memory model a procedure needs no instance thunk: returns lpProc itself.
FARPROC WINAPI MakeProcInstance(FARPROC lpProc, HINSTANCE hInstance);
void WINAPI FreeProcInstance(FARPROC lpProc);

// The resource of that type and name (a string, without regard to case, a number through
// MAKEINTRESOURCE, or "#123") in the program's resource image; 0 when there is none.
HRSRC WINAPI FindResource(HINSTANCE hInstance, LPCSTR lpName, LPCSTR lpType);
// The resource's size in bytes; 0 for a handle FindResource did not give.
DWORD WINAPI SizeofResource(HINSTANCE hInstance, HRSRC hResInfo);
// A handle of the loaded resource; loading one again gives the same handle and counts.
HGLOBAL WINAPI LoadResource(HINSTANCE hInstance, HRSRC hResInfo);
// The resource's bytes in the image, as the resource compiler wrote them, counting the lock;
// 0 for a handle that is not loaded.
void FAR* WINAPI LockResource(HGLOBAL hResData);
// Counts a lock off; TRUE while it is still locked.
BOOL WINAPI GlobalUnlock(HGLOBAL hMem);
// Counts a load off and frees the resource at the last; FALSE when it was freed, as on Windows.
BOOL WINAPI FreeResource(HGLOBAL hResData);
#define UnlockResource(h) GlobalUnlock(h)
// Copies string uID of the string table (block uID / 16 + 1) into lpBuffer, in Windows-1252, cut to nBufferMax - 1 characters and
// the terminator; returns the characters copied, 0 (an empty buffer) when there is none.
int WINAPI LoadString(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int nBufferMax);

// Starts a program without any shell and without waiting. The first word names the program,
// looked up in this program's own folder, then on PATH (never in the current directory);
// "Start" names the desktop's document opener. Returns a value above 31 when it started.
UINT WINAPI WinExec(LPCSTR lpCmdLine, UINT uCmdShow);

// ---- USER ----
// Registers a class under its name; FALSE when the name is taken or the class has no
// procedure. Its menu (lpszMenuName) becomes the menu bar of every top-level window of it.
BOOL WINAPI RegisterClass(const WNDCLASS* lpWndClass);
// A window of a registered or built-in class ("button", "edit", "static", "listbox").
// - WS_CHILD (without WS_POPUP): a control or child at client pixels of hWndParent, hMenu its
//   identifier; 0 when the parent is gone.
// - Otherwise a top-level frame at screen pixels, owned by hWndParent's top-level window and
//   destroyed with it, never clipped to it. x, y, nWidth and nHeight are the outer frame's, as
//   the window manager draws it; the class menu is the bar above the client area.
// WM_NCCREATE and WM_CREATE reach the procedure before this returns (0 when one refuses);
// WS_VISIBLE shows the window then.
HWND WINAPI CreateWindow(LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int x, int y,
                         int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                         void FAR* lpParam);
// What Windows does with a message the procedure does not handle: input reaches the control's
// widget, WM_CLOSE destroys the window, the rest is answered as Windows answers it.
LRESULT WINAPI DefWindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Destroys the windows it owns first, then sends WM_DESTROY to it and its children; its handle
// is invalid afterwards. FALSE for a window that is gone.
BOOL WINAPI DestroyWindow(HWND hWnd);
BOOL WINAPI IsWindow(HWND hWnd);
// Shows, hides, minimizes or maximizes; a top-level window shown is activated unless the
// command says otherwise. Returns whether it was visible before. The first showing asks for a
// WM_PAINT of the whole client area.
BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);
// Visible when it and every parent are.
BOOL WINAPI IsWindowVisible(HWND hWnd);
// Sends WM_PAINT at once when the window has an invalid area.
void WINAPI UpdateWindow(HWND hWnd);
// Places a top-level window at screen pixels (its outer frame) and a child at client pixels of
// its parent; negative sizes count as 0. What comes newly into view, or with bRepaint all of
// the client area, is invalidated and painted through WM_PAINT; WM_SIZE and WM_MOVE follow when
// the size or the place changed.
BOOL WINAPI MoveWindow(HWND hWnd, int x, int y, int nWidth, int nHeight, BOOL bRepaint);
// The outer frame in screen pixels; an empty rectangle for a window that is gone.
void WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect);
// The client area, at 0, 0.
void WINAPI GetClientRect(HWND hWnd, LPRECT lpRect);
// A point of the window's client area in screen pixels.
void WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint);
// A child's parent, a top-level window's owner.
HWND WINAPI GetParent(HWND hWnd);
HWND WINAPI GetFocus(void);
// Gives the window the keyboard (activating its top-level window when shown); returns the
// window that had it.
HWND WINAPI SetFocus(HWND hWnd);
void WINAPI SetWindowText(HWND hWnd, LPCSTR lpString);
// Copies at most nMaxCount - 1 characters and the terminator; returns the characters copied.
int WINAPI GetWindowText(HWND hWnd, LPSTR lpString, int nMaxCount);
int WINAPI GetWindowTextLength(HWND hWnd);
BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable);
// Adds the rectangle (the whole client area with 0) to the window's invalid area, which a
// WM_PAINT then repaints once the queue is empty; bErase asks for WM_ERASEBKGND first.
void WINAPI InvalidateRect(HWND hWnd, const RECT FAR* lpRect, BOOL bErase);
void WINAPI ValidateRect(HWND hWnd, const RECT FAR* lpRect);
// Whether the window has an invalid area that WM_PAINT has yet to repaint; its bounding
// rectangle, in client pixels, into lpRect when given (empty with none). bErase sends the
// WM_ERASEBKGND asked for now, clipped to the area; BeginPaint asks again unless it erased.
BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase);
HMENU WINAPI GetMenu(HWND hWnd);
BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd);

// The next message for the window (all windows with 0) within the filter (the messages from
// wMsgFilterMin to wMsgFilterMax; all with 0, 0), removed from the queue; waits without
// spinning until there is one. Posted and input messages come first, in the order they came,
// then WM_QUIT once PostQuitMessage was called, then WM_PAINT for a window with an invalid area,
// only when nothing else within the filter is waiting. Messages outside the filter stay queued,
// in their order, for a later call. FALSE for WM_QUIT, TRUE for anything else.
BOOL WINAPI GetMessage(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
// As GetMessage, but never waits: FALSE when no message within the filter is there. PM_REMOVE
// takes the message off the queue, PM_NOREMOVE leaves it first in line. WM_PAINT is never
// queued: it comes again until BeginPaint (or ValidateRect) has validated the window's area.
// While the program is busy, PeekMessage(&msg, 0, WM_PAINT, WM_PAINT, PM_REMOVE) with
// DispatchMessage keeps its windows painted: every click and key stays in the queue meanwhile,
// and reaches its window when the program next takes input. (The menu bar is Qt's and opens
// meanwhile; the item picked is posted as WM_COMMAND, which waits in the queue too.)
BOOL WINAPI PeekMessage(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                        UINT wRemoveMsg);
// For a key that types text, the message just taken: puts a WM_CHAR (WM_SYSCHAR) for each of
// its Windows-1252 bytes at the front of the queue. TRUE when it did.
BOOL WINAPI TranslateMessage(const MSG FAR* lpMsg);
// Calls the window's procedure with the message; a key or mouse message reaches the control's
// own widget when the procedure passes it on to DefWindowProc. Returns the procedure's result,
// 0 for a window that is gone.
LONG WINAPI DispatchMessage(const MSG FAR* lpMsg);
// Puts the message at the end of the queue and returns at once; FALSE for a window that is
// gone. hWnd 0 posts to the thread.
BOOL WINAPI PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Calls the window's procedure at once, before returning; 0 for a window that is gone.
LRESULT WINAPI SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Makes GetMessage return FALSE with WM_QUIT and nExitCode once the queue has no posted
// message left before it; a form's modal loop (a message box) ends on it too.
void WINAPI PostQuitMessage(int nExitCode);

// A modeless form from a DLGTEMPLATE: dialog units are two pixels each way (the base units of
// the 8 x 16 system font), a WS_POPUP form is placed relative to its owner's client area and
// owned by it, never clipped to it. Its controls are made in the template's order, which is
// the tab order; WM_INITDIALOG reaches lpDialogFunc before this returns, and the first tab
// stop gets the focus when it returns TRUE; WS_VISIBLE shows the form then. 0 when the owner
// is gone or a control cannot be made.
HWND WINAPI CreateDialogIndirect(HINSTANCE hInstance, LPCDLGTEMPLATE lpDialogTemplate,
                                 HWND hWndOwner, DLGPROC lpDialogFunc);
// Takes a message meant for the form or one of its controls, FALSE for any other: Tab and
// Shift+Tab move the focus between tab stops, Enter sends the default button's command
// (IDOK without one) and Escape IDCANCEL; everything else is translated and dispatched.
BOOL WINAPI IsDialogMessage(HWND hDlg, LPMSG lpMsg);
// The form's control with that identifier, compared as 16-bit values; 0 for none.
HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem);
int WINAPI GetDlgCtrlID(HWND hWnd);
// The control's text, as GetWindowText gives it; an empty buffer and 0 when there is no such
// control.
int WINAPI GetDlgItemText(HWND hDlg, int nIDDlgItem, LPSTR lpString, int nMaxCount);
void WINAPI SetDlgItemText(HWND hDlg, int nIDDlgItem, LPCSTR lpString);
// SendMessage to the form's control; 0 when there is none.
LRESULT WINAPI SendDlgItemMessage(HWND hDlg, int nIDDlgItem, UINT msg, WPARAM wParam, LPARAM lParam);
// Copies the selected line of list box nIDListBox into lpString and returns 0 for an
// ordinary line, nonzero for a bracketed directory or drive line ("[name]", "[-a-]"), whose
// brackets are then removed. With no line selected, lpString is left unchanged.
// lpString must hold 65 bytes, a DOS path's 64 characters and the terminator: longer lines
// are cut there. DlgDirSelectEx takes the buffer's size instead.
BOOL WINAPI DlgDirSelect(HWND hDlg, LPSTR lpString, int nIDListBox);
BOOL WINAPI DlgDirSelectEx(HWND hDlg, LPSTR lpString, int nCount, int nIDListBox);

// A modal box with the text, caption, icon and buttons uType asks for; messages go on being
// dispatched while it is open. Returns the button chosen (IDOK, IDYES, ...). Tests answer it
// through win16::setMessageBoxHandler instead.
int WINAPI MessageBox(HWND hWndParent, LPCSTR lpText, LPCSTR lpCaption, UINT uType);

// With an instance, the program's group icon (RT_GROUP_ICON) of that name and every picture it
// lists; 0 when there is none. Without one, a standard icon (IDI_*).
HICON WINAPI LoadIcon(HINSTANCE hInstance, LPCSTR lpIconName);
// Without an instance, a standard cursor (IDC_ARROW, IDC_IBEAM, IDC_WAIT, IDC_CROSS), shown as
// Qt's own: the same handle each time. The program's own cursor resources are not offered: 0.
HCURSOR WINAPI LoadCursor(HINSTANCE hInstance, LPCSTR lpCursorName);
// Shows the cursor over every window of the program, 0 none, and returns the one shown before
// (the arrow at first). IDC_WAIT is the hourglass, Qt's wait cursor. Windows gives each window
// its class cursor back at the next mouse move the program takes (WM_SETCURSOR, which the layer
// does not send): here the arrow gives each window its own cursor back (an edit's I-beam), and
// any other cursor stays until the next SetCursor.
HCURSOR WINAPI SetCursor(HCURSOR hCursor);
// The cursor SetCursor showed last.
HCURSOR WINAPI GetCursor(void);

// ---- GDI ----
// A context that draws on the window's client area at any time, keeping its colours, mode
// and selected objects until ReleaseDC; the window shows what was drawn. 0 for a window that
// cannot be drawn on.
HDC WINAPI GetDC(HWND hWnd);
int WINAPI ReleaseDC(HWND hWnd, HDC hDC);
// The context of a WM_PAINT: its area, in rcPaint, is the invalid area, which is valid
// afterwards; WM_ERASEBKGND is sent first when an erase was asked for.
HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
void WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT FAR* lpPaint);
// Each returns the value it replaces.
int WINAPI SetBkMode(HDC hDC, int nBkMode);
COLORREF WINAPI SetBkColor(HDC hDC, COLORREF color);
COLORREF WINAPI SetTextColor(HDC hDC, COLORREF color);
// nCount Windows-1252 bytes in the system font, the top of the text at y; an OPAQUE
// background fills the text's cell with the background colour first.
BOOL WINAPI TextOut(HDC hDC, int x, int y, LPCSTR lpString, int nCount);
// Fills the rectangle, right and bottom edges excluded, with the selected brush, then frames it
// with the selected pen.
BOOL WINAPI Rectangle(HDC hDC, int left, int top, int right, int bottom);
HBRUSH WINAPI CreateSolidBrush(COLORREF color);
HPEN WINAPI CreatePen(int nPenStyle, int nWidth, COLORREF color);
// Selects a pen, brush or font into the context; returns the one of its kind it replaces.
HGDIOBJ WINAPI SelectObject(HDC hDC, HGDIOBJ hObject);
// Frees a pen or brush made by the program; a stock object stays.
BOOL WINAPI DeleteObject(HGDIOBJ hObject);
HGDIOBJ WINAPI GetStockObject(int nObject);
#endif  // RC_INVOKED
