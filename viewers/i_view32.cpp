// i_view32: the picture viewer the directory starts for a station's picture, as
// "i_view32 FILE /bf". It shows one picture, 1:1 or fitted to the screen with /bf, and says
// in its window why when it cannot. Its arguments are only ever file names to open.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QKeySequence>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStringList>
#include <QTextStream>
#include <QWindow>

namespace {

const QString kProgram = QStringLiteral("i_view32");

struct Request {
    QString file;  // empty when none was given
    bool fitToScreen = false;
};

// "/bf" in any case is the one option; every other argument is a file name, of which the
// first is shown.
Request parseArguments(int argc, char** argv) {
    Request request;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument.compare(QStringLiteral("/bf"), Qt::CaseInsensitive) == 0)
            request.fitToScreen = true;
        else if (request.file.isEmpty())
            request.file = argument;
    }
    return request;
}

struct Picture {
    QImage image;
    QString message;  // why there is no image
};

// Room for a 16000x16000 picture; Qt's own limit would turn away a phone's large photos.
constexpr int kMaxPictureMegabytes = 1024;

// Measured as 4 bytes a pixel, as the picture is once scaled, whatever its own depth.
bool tooLarge(QSize size) {
    return size.isValid() &&
           qint64(size.width()) * size.height() * 4 > qint64(kMaxPictureMegabytes) << 20;
}

QString readFailure(const QImageReader& reader) {
    if (reader.error() == QImageReader::UnsupportedFormatError)
        return QStringLiteral("not a picture (unknown format)");
    return QStringLiteral("the picture is damaged or incomplete (%1)").arg(reader.errorString());
}

// The format is told by the contents alone, so a picture under the wrong extension still
// opens and a text file named .jpg is no picture.
Picture loadPicture(const QString& name) {
    const auto failed = [&name](const QString& why) {
        return Picture{QImage(), QStringLiteral("Cannot open %1: %2").arg(name, why)};
    };
    const QFileInfo info(name);
    if (!info.exists()) return failed(QStringLiteral("the file does not exist"));
    if (info.isDir()) return failed(QStringLiteral("it is a folder, not a file"));
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return failed(QStringLiteral("the file cannot be read (%1)").arg(file.errorString()));
    QImageReader::setAllocationLimit(kMaxPictureMegabytes);
    QImageReader reader(&file);
    reader.setAutoTransform(true);  // upright as the camera held it
    if (tooLarge(reader.size()))  // told by the header, before any memory is taken
        return failed(QStringLiteral("the picture is too large (%1x%2)")
                          .arg(reader.size().width())
                          .arg(reader.size().height()));
    QImage image = reader.read();
    if (image.isNull()) return failed(readFailure(reader));
    return Picture{image, QString()};
}

// Scaled down to fit the screen, keeping its shape; a picture that already fits is left 1:1.
QSize fittedSize(QSize picture, QSize screen) {
    if (picture.width() <= screen.width() && picture.height() <= screen.height()) return picture;
    return picture.scaled(screen, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QRect availableScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

// The picture, or a message in its place, centred; scroll bars when the picture is larger
// than the window.
class ViewerWindow : public QScrollArea {
public:
    ViewerWindow(const QString& title, const QString& message, const QImage& picture)
        : message_(message) {
        setWindowTitle(title);
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setAlignment(Qt::AlignCenter);
        auto* label = new QLabel;
        label->setAlignment(Qt::AlignCenter);
        if (picture.isNull()) {
            label->setTextFormat(Qt::PlainText);  // a file name is never markup
            label->setText(message);
            label->setWordWrap(true);
            label->setMargin(24);
        } else {
            label->setPixmap(QPixmap::fromImage(picture));
            setBackgroundRole(QPalette::Dark);
            shown_ = picture.size();
        }
        setWidget(label);
        addCloseKeys();
        resize(initialSize());
    }
    const QString& message() const { return message_; }
    QSize shownSize() const { return shown_; }

private:
    void addCloseKeys() {
        const QKeySequence keys[] = {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::Key_Q),
                                     QKeySequence(QKeySequence::Close)};
        for (const QKeySequence& key : keys)
            connect(new QShortcut(key, this), &QShortcut::activated, this, &QWidget::close);
    }
    // Large enough for the picture where the screen allows, and for a message to be read.
    QSize initialSize() const {
        const QSize smallest(360, 160);
        if (shown_.isEmpty()) return QSize(520, 200);
        return shown_.expandedTo(smallest).boundedTo(availableScreen().size());
    }

    QString message_;
    QSize shown_{0, 0};
};

const char* const kUsage =
    "Usage: i_view32 FILE [/bf]\n"
    "Shows the picture in FILE (PNG, JPEG, BMP, GIF and the like).\n"
    "/bf fits it to the screen.";

// The tests build the viewer a second time, with I_VIEW32_REPORT defined: that one says what its
// window shows and ends, as no one is there to close it. The viewer the program starts never does.
#ifdef I_VIEW32_REPORT
constexpr bool kReportAndEnd = true;
#else
constexpr bool kReportAndEnd = false;
#endif

// The window as it was set up, for tests that run without anyone to close it.
void report(const ViewerWindow& window) {
    QTextStream out(stdout);
    out << "title: " << window.windowHandle()->title() << '\n'
        << "message: " << QString(window.message()).replace('\n', ' ') << '\n'
        << "size: " << window.shownSize().width() << 'x' << window.shownSize().height() << '\n';
}

// What the window shows: the picture, fitted when asked, or why there is none.
struct Contents {
    QString title;
    Picture picture;
};

Contents contentsFor(const Request& request) {
    if (request.file.isEmpty())
        return Contents{kProgram, Picture{QImage(), QString::fromLatin1(kUsage)}};
    const QString bareName = QFileInfo(request.file).fileName();
    Contents contents{QStringLiteral("%1 - %2").arg(bareName, kProgram), loadPicture(request.file)};
    QImage& image = contents.picture.image;
    const QSize fitted = fittedSize(image.size(), availableScreen().size());
    if (request.fitToScreen && !image.isNull() && fitted != image.size())
        image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return contents;
}

// "[*]" in a title stands for the unsaved-changes mark; doubled, it shows as itself.
QString literalTitle(QString title) {
    return title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

}  // namespace

int main(int argc, char** argv) {
    const Request request = parseArguments(argc, argv);
    // Qt sees none of the arguments, so that a file named like one of its options
    // (-platform, -style) is still only a file.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    const Contents contents = contentsFor(request);
    const Picture& picture = contents.picture;
    ViewerWindow window(literalTitle(contents.title), picture.message, picture.image);
    window.show();
    if (kReportAndEnd) {
        report(window);
        return 0;
    }
    return app.exec();
}
