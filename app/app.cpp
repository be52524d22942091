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

#include "app/dialog_window.h"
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

Shell::Shell(std::unique_ptr<AudioRecorder> recorder, std::unique_ptr<KeyStore> keys,
             std::unique_ptr<Desktop> desktop)
    : Shell(std::move(recorder), nullptr, std::move(keys), std::move(desktop)) {}

Shell::Shell(std::unique_ptr<AudioSource> source, std::unique_ptr<KeyStore> keys,
             std::unique_ptr<Desktop> desktop)
    : Shell(nullptr, std::move(source), std::move(keys), std::move(desktop)) {}

Shell::Shell(std::unique_ptr<AudioRecorder> recorder, std::unique_ptr<AudioSource> source,
             std::unique_ptr<KeyStore> keys, std::unique_ptr<Desktop> desktop)
    : recorder_(std::move(recorder)),
      source_(recorder_ ? RecorderSource(*recorder_) : std::move(source)),
      settings_(std::move(keys)),
      desktop_(desktop ? std::move(desktop) : NewDesktop()) {
    initParlovaResources();
    // The history in the per-user data folder.
    auto [folder, historyProblem] = HistoryFolder();
    if (!historyProblem) {
        history_ = std::make_unique<History>(folder);
    }
    if (source_) {
        sounds_ = std::make_unique<CueSounds>(*source_);
    }
    window_ =
        std::make_unique<MainWindow>(sounds_.get(), settings_, desktop_.get(), history_.get());
    window_->UseSounds(sounds_.get());
    window_->setWindowTitle(QString::fromLatin1(kMetadata.name));
    // 500 x 600 where the screen has room; a small screen or a large scale gets what fits, so
    // that Listen is never below the screen's edge.
    window_->resize(QSize(500, 600).boundedTo(RoomOnScreen(window_.get()).size()));
    // parlova.conf is read here once for everything start-up needs; the keyring answers over
    // D-Bus, and asked now, the key is ready by the first dictation.
    settings_.Start(window_.get());
    window_->ConnectDesktop(settings_.Current(), historyProblem.message);
}

void Shell::UseOffline(std::unique_ptr<OfflineEngine> engine) {
    offline_ = std::move(engine);
    settings_.UseOffline(offline_.get());
}

Shell::~Shell() {
    // Workers still waiting for the service are told to give up and joined, so no Stop is
    // running and no result can arrive; only then does the recorder go.
    window_->StopWorkers();
    if (offline_) {
        offline_->Close();
    }
    if (recorder_) {
        recorder_->Close();
    }
}

int RunApp(int argc, char** argv, const RecorderFactory& makeRecorder,
           const std::function<void(MainWindow&)>& whenRunning,
           std::unique_ptr<OfflineEngine> offline) {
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
        Shell shell(TakeRecorder(recorder.get()));
        shell.UseOffline(std::move(offline));
        shell.Window().show();
        if (whenRunning) {
            QTimer::singleShot(0, &shell.Window(), [&] { whenRunning(shell.Window()); });
        }
        rc = QApplication::exec();
    }
    return rc;
}

void QuitApp() {
    QCoreApplication::quit();
}

}  // namespace parlova
