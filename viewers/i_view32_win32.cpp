// i_view32 for Windows: the picture viewer the directory starts for a station's picture, as
// "i_view32 FILE /bf". It shows one picture through the system's imaging (GDI+: BMP, JPEG, PNG,
// GIF and the like), 1:1 or fitted to the screen with /bf, and says in its window why when it
// cannot. Esc, Q or Ctrl+W close it. Its arguments are only ever file names to open.
#include <windows.h>

#include <fcntl.h>
#include <gdiplus.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

const wchar_t kProgram[] = L"i_view32";
const wchar_t kUsage[] =
    L"Usage: i_view32 FILE [/bf]\n"
    L"Shows the picture in FILE (PNG, JPEG, BMP, GIF and the like).\n"
    L"/bf fits it to the screen.";

// Room for a 16000x16000 picture, measured as 4 bytes a pixel.
constexpr long long kMaxPictureBytes = 1024LL << 20;

struct Request {
    std::wstring file;  // empty when none was given
    bool fitToScreen = false;
};

// "/bf" in any case is the one option; every other argument is a file name, of which the first
// is shown.
Request parseArguments() {
    Request request;
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; arguments && i < count; ++i) {
        if (_wcsicmp(arguments[i], L"/bf") == 0) request.fitToScreen = true;
        else if (request.file.empty()) request.file = arguments[i];
    }
    LocalFree(arguments);
    return request;
}

struct Picture {
    std::unique_ptr<Gdiplus::Bitmap> image;
    std::wstring message;  // why there is no image
    int width = 0, height = 0;  // as shown
};

std::wstring bareName(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"/\\");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Whether the first bytes are those of a picture format the system's imaging reads.
bool looksLikePicture(HANDLE file) {
    unsigned char head[8] = {};
    DWORD got = 0;
    if (!ReadFile(file, head, sizeof head, &got, nullptr) || got < 4) return false;
    const auto starts = [&](const char* magic, std::size_t length) {
        return got >= length && std::memcmp(head, magic, length) == 0;
    };
    return starts("BM", 2) || starts("\x89PNG\r\n\x1a\n", 8) || starts("\xFF\xD8\xFF", 3) || starts("GIF8", 4) ||
           starts("II*\0", 4) || starts("MM\0*", 4) || starts("\0\0\1\0", 4);
}

// The format is told by the contents alone, so that a picture under the wrong extension still
// opens and a text file named .jpg is no picture.
Picture loadPicture(const std::wstring& name) {
    Picture picture;
    const auto failed = [&](const std::wstring& why) {
        picture.image.reset();
        picture.message = L"Cannot open " + name + L": " + why;
        return std::move(picture);
    };
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return failed(L"the file does not exist");
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return failed(L"it is a folder, not a file");
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failed(L"the file cannot be read");
    const bool pictureLike = looksLikePicture(file);
    CloseHandle(file);
    if (!pictureLike) return failed(L"not a picture (unknown format)");
    picture.image.reset(Gdiplus::Bitmap::FromFile(name.c_str()));
    const Gdiplus::Status status = picture.image ? picture.image->GetLastStatus() : Gdiplus::OutOfMemory;
    if (status == Gdiplus::UnknownImageFormat) return failed(L"not a picture (unknown format)");
    if (status != Gdiplus::Ok) return failed(L"the picture is damaged or incomplete");
    picture.width = static_cast<int>(picture.image->GetWidth());
    picture.height = static_cast<int>(picture.image->GetHeight());
    if (static_cast<long long>(picture.width) * picture.height * 4 > kMaxPictureBytes)
        return failed(L"the picture is too large (" + std::to_wstring(picture.width) + L"x" +
                      std::to_wstring(picture.height) + L")");
    return picture;
}

RECT workArea() {
    RECT area{0, 0, 800, 600};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return area;
}

// Scaled down to fit the screen, keeping its shape; a picture that already fits is left 1:1.
void fitTo(Picture& picture, int width, int height) {
    if (picture.width <= width && picture.height <= height) return;
    const double scale = std::min(double(width) / picture.width, double(height) / picture.height);
    picture.width = std::max(1, int(picture.width * scale));
    picture.height = std::max(1, int(picture.height * scale));
}

struct Viewer {
    std::wstring title;
    Picture picture;
};
Viewer* viewer = nullptr;

void paint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    Gdiplus::Graphics graphics(dc);
    const Picture& picture = viewer->picture;
    if (picture.image) {
        graphics.Clear(Gdiplus::Color(255, 64, 64, 64));
        graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
        const int x = std::max(0, int(client.right - picture.width) / 2);
        const int y = std::max(0, int(client.bottom - picture.height) / 2);
        graphics.DrawImage(picture.image.get(), x, y, picture.width, picture.height);
    } else {
        FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
        RECT text = client;
        InflateRect(&text, -24, -24);
        SetBkMode(dc, TRANSPARENT);
        DrawTextW(dc, picture.message.c_str(), -1, &text, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    }
    EndPaint(window, &ps);
}

LRESULT CALLBACK viewerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: paint(window); return 0;
        case WM_SIZE: InvalidateRect(window, nullptr, FALSE); return 0;
        case WM_KEYDOWN:
            if (wParam == VK_ESCAPE || wParam == 'Q' || (wParam == 'W' && GetKeyState(VK_CONTROL) < 0))
                DestroyWindow(window);
            return 0;
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Large enough for the picture where the screen allows, and for a message to be read.
SIZE clientSize(const Picture& picture, const RECT& area) {
    if (!picture.image) return {520, 200};
    return {std::min<LONG>(std::max(picture.width, 360), area.right - area.left),
            std::min<LONG>(std::max(picture.height, 160), area.bottom - area.top)};
}

// The tests build the viewer a second time, with I_VIEW32_REPORT defined: that one says what its
// window shows and ends, as no one is there to close it. The viewer the program starts never does.
#ifdef I_VIEW32_REPORT
constexpr bool kReportAndEnd = true;
#else
constexpr bool kReportAndEnd = false;
#endif

// The window as it was set up, for tests that run without anyone to close it.
void report(const Viewer& shown) {
    std::wstring message = shown.picture.message;
    std::replace(message.begin(), message.end(), L'\n', L' ');
    std::wstring text = L"title: " + shown.title + L"\nmessage: " + message + L"\nsize: " +
                        std::to_wstring(shown.picture.image ? shown.picture.width : 0) + L"x" +
                        std::to_wstring(shown.picture.image ? shown.picture.height : 0) + L"\n";
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(std::max(length, 1)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), length, nullptr, nullptr);
    _setmode(_fileno(stdout), _O_BINARY);  // lines end in a line feed alone, as on Linux
    std::fputs(utf8.c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    Gdiplus::GdiplusStartupInput startup;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &startup, nullptr);
    int status = 0;
    {
        const Request request = parseArguments();
        Viewer shown;
        const RECT area = workArea();
        if (request.file.empty()) {
            shown.title = kProgram;
            shown.picture.message = kUsage;
        } else {
            shown.title = bareName(request.file) + L" - " + kProgram;
            shown.picture = loadPicture(request.file);
            if (request.fitToScreen && shown.picture.image)
                fitTo(shown.picture, area.right - area.left, area.bottom - area.top);
        }
        viewer = &shown;
        if (kReportAndEnd) {
            report(shown);
        } else {
            WNDCLASSW windowClass{};
            windowClass.lpfnWndProc = viewerProc;
            windowClass.hInstance = instance;
            windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
            windowClass.lpszClassName = L"i_view32";
            RegisterClassW(&windowClass);
            const SIZE size = clientSize(shown.picture, area);
            RECT frame{0, 0, size.cx, size.cy};
            AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
            HWND window = CreateWindowW(L"i_view32", shown.title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                        CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                        nullptr, instance, nullptr);
            ShowWindow(window, show);
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            status = static_cast<int>(message.wParam);
        }
        viewer = nullptr;
    }
    Gdiplus::GdiplusShutdown(token);
    return status;
}
