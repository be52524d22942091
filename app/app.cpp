#include "app/app.h"

#include <QApplication>
#include <QIcon>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <future>

#include "app/theme.h"
#include "app/widgets.h"

// Resources compiled into a static library are registered by hand, outside any namespace.
static void initParlovaResources() {
    Q_INIT_RESOURCE(parlova);
}

namespace parlova {

namespace {

// The embedded application icon. The picture is 512 x 512; the desktop asks for a handful of
// small sizes. Decoding it once on demand and keeping a 256-pixel copy spares start-up the
// decode and a megabyte that nobody would look at, and spares the window system a 512 x 512
// icon property.
class AppIconEngine : public QIconEngine {
public:
    explicit AppIconEngine(QString resource) : resource_(std::move(resource)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        const QImage& image = master();
        if (!image.isNull()) {
            painter->drawImage(
                rect, image.scaled(rect.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        const QImage& image = master();
        if (image.isNull()) {
            return {};
        }
        return QPixmap::fromImage(
            image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    // None listed: the icon scales, and the window system picks its usual sizes.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {}; }
    bool isNull() override { return master().isNull(); }
    QString key() const override { return QStringLiteral("parlova-app-icon"); }
    QIconEngine* clone() const override { return new AppIconEngine(resource_); }

private:
    const QImage& master() {
        if (!decoded_) {
            decoded_ = true;
            QImage full = ReadPng(resource_);
            master_ = full.width() > kMasterSide
                          ? full.scaled(kMasterSide, kMasterSide, Qt::KeepAspectRatio,
                                        Qt::SmoothTransformation)
                          : full;
        }
        return master_;
    }

    static constexpr int kMasterSide = 256;
    QString resource_;
    QImage master_;
    bool decoded_ = false;
};

}  // namespace

void RegisterMetadata() {
    QCoreApplication::setApplicationName(QString::fromLatin1(kMetadata.name));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kMetadata.version));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(kMetadata.id));
    QGuiApplication::setApplicationDisplayName(QString::fromLatin1(kMetadata.name));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kMetadata.id));
}

void PrepareApplication(QApplication& app) {
    initParlovaResources();
    app.setProperty("buildNumber", kMetadata.build);
    app.setProperty("releaseBuild", kMetadata.release);
    // The embedded picture is the application's icon and so the window's; the window gets
    // none of its own.
    QApplication::setWindowIcon(QIcon(new AppIconEngine(QStringLiteral(":/Icon.png"))));
    ApplyTheme(app);
}

std::unique_ptr<AudioRecorder> MakeRecorder(const RecorderFactory& factory) {
    return TakeRecorder(factory());
}

std::unique_ptr<AudioRecorder> TakeRecorder(Result<std::unique_ptr<AudioRecorder>> made) {
    auto& [recorder, err] = made;
    if (err) {
        std::printf("Error init audio: %s\n", err.message.c_str());
        std::fflush(stdout);
        return nullptr;
    }
    return std::move(recorder);
}

Shell::Shell(QApplication& app, std::unique_ptr<AudioRecorder> recorder,
             std::unique_ptr<KeyStore> keys)
    : Shell(app, std::move(recorder), nullptr, std::move(keys)) {}

Shell::Shell(QApplication& app, std::unique_ptr<AudioSource> source, std::unique_ptr<KeyStore> keys)
    : Shell(app, nullptr, std::move(source), std::move(keys)) {}

Shell::Shell(QApplication& app, std::unique_ptr<AudioRecorder> recorder,
             std::unique_ptr<AudioSource> source, std::unique_ptr<KeyStore> keys)
    : recorder_(std::move(recorder)),
      source_(recorder_ ? RecorderSource(*recorder_) : std::move(source)),
      speech_(std::move(keys)),
      window_(std::make_unique<QWidget>()) {
    initParlovaResources();
    window_->setObjectName(QStringLiteral("Window"));
    window_->setWindowTitle(QString::fromLatin1(kMetadata.name));
    window_->resize(500, 600);
    gui_.App = &app;
    gui_.Window = window_.get();
    gui_.State = &state_;
    gui_.Recorder = recorder_.get();
    gui_.Source = source_.get();
    gui_.TextProcessor = &textProcessor_;
    gui_.Speech = &speech_;
    gui_.BuildUI();
    // The keyring answers over D-Bus; asked now, the key is ready by the first dictation.
    speech_.Prefetch(window_.get());

    // The shortcut and typing where the session allows them, and the history in the per-user
    // data folder.
    desktop_ = NewDesktop();
    gui_.Desktop = desktop_.get();
    auto [folder, historyProblem] = HistoryFolder();
    if (!historyProblem) {
        history_ = std::make_unique<History>(folder);
        gui_.History = history_.get();
    }
    gui_.ConnectDesktop(historyProblem.message);
}

Shell::~Shell() {
    // Workers still waiting for the service are told to give up and joined, so no Stop is
    // running and no result can arrive; only then does the recorder go.
    gui_.StopWorkers();
    if (recorder_) {
        recorder_->Close();
    }
}

int RunApp(int argc, char** argv, const RecorderFactory& makeRecorder,
           const std::function<void(GUI&)>& whenRunning) {
    RegisterMetadata();
    // Opening the audio backends takes a few milliseconds of loading and connecting; they open
    // on a thread of their own while the application object and the theme are set up. (The
    // HTTP library's one-time set-up is left to the first dictation's worker, off the UI
    // thread: done here it would only add to start-up.)
    auto recorder = std::async(std::launch::async, makeRecorder);
    // The program takes no command line, and Qt's own options (-reverse, -style, -platform...)
    // must not act on it either: the application object sees only the program's name.
    static char fallbackName[] = "parlova";
    char* qtArgv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : fallbackName, nullptr};
    int qtArgc = 1;
    QApplication app(qtArgc, qtArgv);
    PrepareApplication(app);
    int rc = 0;
    {
        Shell shell(app, TakeRecorder(recorder.get()));
        shell.Window().show();
        if (whenRunning) {
            QTimer::singleShot(0, &shell.Window(), [&] { whenRunning(shell.Gui()); });
        }
        rc = QApplication::exec();
    }
    return rc;
}

void QuitApp() {
    QCoreApplication::quit();
}

}  // namespace parlova
