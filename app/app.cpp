#include "app/app.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "app/theme.h"

// Resources compiled into a static library are registered by hand, outside any namespace.
static void InitParlovaResources() {
    Q_INIT_RESOURCE(parlova);
}

namespace parlova {

void RegisterMetadata() {
    QCoreApplication::setApplicationName(QString::fromLatin1(kMetadata.name));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kMetadata.version));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(kMetadata.id));
    QGuiApplication::setApplicationDisplayName(QString::fromLatin1(kMetadata.name));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kMetadata.id));
}

void PrepareApplication(QApplication& app) {
    InitParlovaResources();
    app.setProperty("buildNumber", kMetadata.build);
    app.setProperty("releaseBuild", kMetadata.release);
    // The embedded picture is the application's icon and so the window's; the window gets
    // none of its own.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/Icon.png")));
    ApplyTheme(app);
}

std::unique_ptr<AudioRecorder> MakeRecorder(const RecorderFactory& factory) {
    auto [recorder, err] = factory();
    if (err) {
        std::printf("Error init audio: %s\n", err.message.c_str());
        std::fflush(stdout);
        return nullptr;
    }
    return std::move(recorder);
}

Shell::Shell(QApplication& app, std::unique_ptr<AudioRecorder> recorder)
    : recorder_(std::move(recorder)), window_(std::make_unique<QWidget>()) {
    InitParlovaResources();
    window_->setObjectName(QStringLiteral("Window"));
    window_->setWindowTitle(QString::fromLatin1(kMetadata.name));
    window_->resize(500, 600);
    gui_.App = &app;
    gui_.Window = window_.get();
    gui_.State = &state_;
    gui_.Recorder = recorder_.get();
    gui_.TextProcessor = &textProcessor_;
    gui_.BuildUI();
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
    QApplication app(argc, argv);
    PrepareApplication(app);
    int rc = 0;
    {
        Shell shell(app, MakeRecorder(makeRecorder));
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
