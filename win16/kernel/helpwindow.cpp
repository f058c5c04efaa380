// The help window: a web page of the folder the program runs in, shown by the layer itself
// when the desktop has no program that shows it. The window is not modal and closes as any
// window does, or with Escape. Links within the page and to the other pages of the same folder
// are followed in the window (Alt+Left goes back), web and mail links go to the desktop's
// opener, and nothing outside the folder is read.
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>

#include <windows.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/start.h"
#include "testing.h"

namespace win16 {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLargestFile = 16 * 1024 * 1024;  // a page, or a picture on it
constexpr QSize kPreferredSize{760, 640};

bool isPageName(const fs::path& name) {
    std::string extension = name.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".htm" || extension == ".html";
}

QUrl urlOf(const fs::path& file) { return QUrl::fromLocalFile(QFile::decodeName(file.c_str())); }

class HelpWindow : public QTextBrowser {
public:
    explicit HelpWindow(const fs::path& page) : page_(page), folder_(page.parent_path()) {
        setWindowFlag(Qt::Window);
        setAttribute(Qt::WA_DeleteOnClose);
        setOpenLinks(false);
        // The layer's bold system font suits the program's forms, not a page of running text.
        setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
        connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) { follow(link); });
        connect(this, &QTextBrowser::sourceChanged, this, [this] { setWindowTitle(title()); });
        new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);
        new QShortcut(QKeySequence::Close, this, this, &QWidget::close);
        const QSize room = screen() ? screen()->availableSize() * 9 / 10 : kPreferredSize;
        resize(kPreferredSize.boundedTo(room));
        showPage();
    }

    bool openedOn(const fs::path& page) const { return page == page_; }
    void showPage() { setSource(urlOf(page_), QTextDocument::HtmlResource); }

protected:
    // Every file the page draws on (the page itself, its pictures) comes from its folder alone.
    QVariant loadResource(int type, const QUrl& name) override {
        const std::optional<fs::path> file = fileInFolder(source().resolved(name));
        if (!file || (type == QTextDocument::HtmlResource && !isPageName(file->filename()))) return {};
        const std::optional<std::string> bytes = readPlainFile(file->string(), kLargestFile);
        return bytes ? QVariant(QByteArray::fromStdString(*bytes)) : QVariant();
    }

private:
    std::optional<fs::path> fileInFolder(const QUrl& url) const {
        if (!url.isLocalFile()) return std::nullopt;
        const fs::path file = fs::path(QFile::encodeName(url.toLocalFile()).toStdString()).lexically_normal();
        if (!file.has_filename() || file.parent_path() != folder_) return std::nullopt;
        return file;
    }

    void follow(const QUrl& link) {
        const QUrl target = source().resolved(link);
        if (const std::optional<fs::path> file = fileInFolder(target); file && isPageName(file->filename())) {
            setSource(target, QTextDocument::HtmlResource);  // the same page only scrolls
            return;
        }
        const QString scheme = target.scheme();
        if (scheme == "http" || scheme == "https" || scheme == "mailto")
            WinExec(("Start \"" + target.toEncoded().toStdString() + "\"").c_str(), SW_SHOWNORMAL);
    }

    QString title() const {
        const QString title = documentTitle();
        return title.isEmpty() ? source().fileName() : title;
    }

    fs::path page_;    // the page the window was opened on
    fs::path folder_;  // the only folder it reads
};

std::vector<QPointer<HelpWindow>>& helpWindows() {
    static std::vector<QPointer<HelpWindow>> windows;
    std::erase_if(windows, [](const QPointer<HelpWindow>& window) { return window.isNull(); });
    return windows;
}

}  // namespace

std::optional<std::string> showablePage(const std::string& name) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return std::nullopt;
    if (name.empty() || name.find('/') != std::string::npos || !isPageName(name)) return std::nullopt;
    std::error_code error;
    const fs::path page = fs::current_path(error) / name;
    struct stat st{};
    if (error || stat(page.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(page.c_str(), R_OK) != 0)
        return std::nullopt;
    return page.string();
}

void showHelpPage(const std::string& path) {
    auto& windows = helpWindows();
    const auto open = std::find_if(windows.begin(), windows.end(),
                                   [&](const QPointer<HelpWindow>& window) { return window->openedOn(path); });
    if (open != windows.end()) {
        (*open)->showPage();  // back from wherever its links led
        (*open)->raise();
        (*open)->activateWindow();
        return;
    }
    static bool closedAtTheEnd = false;
    if (!std::exchange(closedAtTheEnd, true)) qAddPostRoutine(closeShownPages);  // none outlives the application
    auto* window = new HelpWindow(path);
    windows.emplace_back(window);
    window->show();
    window->activateWindow();
}

void closeShownPages() {
    for (const QPointer<HelpWindow>& window : helpWindows()) delete window.data();
}

std::vector<ShownPage> shownPages() {
    std::vector<ShownPage> pages;
    for (const QPointer<HelpWindow>& window : helpWindows())
        pages.push_back({window->windowTitle().toStdString(), window->toPlainText().toStdString(),
                         QFile::encodeName(window->source().adjusted(QUrl::RemoveFragment).toLocalFile()).toStdString(),
                         window.data()});
    return pages;
}

}  // namespace win16
