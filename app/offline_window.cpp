// The built-in recogniser's model as the main window offers it: a dictation that found no model
// keeps its recording, and a button beside the error fetches the model, showing how far it got,
// with a way to stop; once the model is there, the dictation is recognised as a Retry.

#include <QBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <cmath>

#include "app/app_settings.h"
#include "app/error_texts.h"
#include "app/main_window.h"
#include "app/model_download.h"
#include "app/qt_text.h"
#include "app/texts.h"
#include "app/widgets.h"
#include "config/settings.h"

namespace parlova {

namespace {

constexpr double kMegabyte = 1024.0 * 1024.0;

// Sizes as whole megabytes, rounded up: "466 MB" for a file of 465.01 MiB.
QString megabytes(uint64_t bytes) {
    return QString::number(static_cast<qulonglong>(std::ceil(static_cast<double>(bytes) / kMegabyte)));
}

QString timeLeft(double seconds, bool czech) {
    if (seconds < 0) {
        return QStringLiteral("?");
    }
    const auto s = static_cast<long long>(std::ceil(seconds));
    if (s < 60) {
        return QStringLiteral("%1 s").arg(s);
    }
    return czech ? QStringLiteral("%1 min").arg((s + 59) / 60)
                 : QStringLiteral("%1 min").arg((s + 59) / 60);
}

}  // namespace

void MainWindow::buildModelOffer(QBoxLayout* besideError, QBoxLayout* column) {
    DownloadBtn = Named(new QPushButton, "DownloadBtn");
    DownloadBtn->setAutoDefault(true);
    DownloadBtn->hide();
    connect(DownloadBtn, &QPushButton::clicked, this, [this] { downloadModel(); });
    besideError->insertWidget(besideError->count() - 1, DownloadBtn);

    downloadRow_ = Named(new QWidget, "DownloadRow");
    auto* row = new QHBoxLayout(downloadRow_);
    row->setContentsMargins(0, 0, 0, 0);
    downloadBar_ = Named(new QProgressBar, "DownloadBar");
    downloadBar_->setTextVisible(false);
    downloadStatus_ = Named(new QLabel, "DownloadStatus");
    downloadStatus_->setTextFormat(Qt::PlainText);
    downloadStatus_->setWordWrap(true);
    CancelDownloadBtn = Named(new QPushButton, "CancelDownloadBtn");
    CancelDownloadBtn->setAutoDefault(true);
    connect(CancelDownloadBtn, &QPushButton::clicked, this, [this] { download_->Cancel(); });
    auto* text = new QVBoxLayout;
    text->addWidget(downloadBar_);
    text->addWidget(downloadStatus_);
    row->addLayout(text, 1);
    row->addWidget(CancelDownloadBtn);
    downloadRow_->hide();
    column->addWidget(downloadRow_);
    download_ = new ModelDownload(this);
}

const LocalModel* MainWindow::offeredModel(const Error& err) const {
    if (err.cause != ErrorCause::MissingModel) {
        return nullptr;
    }
    // Only a model of the catalogue can be fetched; a file of the user's own is theirs to put
    // in place (the Settings button is beside the error for that).
    if (modelInstead_ != nullptr) {
        return modelInstead_;
    }
    const std::string& chosen = settings_.Current().localModel.value;
    return chosen.empty() ? &RecommendedLocalModel(PhysicalCores()) : FindLocalModel(chosen);
}

void MainWindow::offerModel(const Error& err) {
    const LocalModel* model = offeredModel(err);
    DownloadBtn->setVisible(model != nullptr && !download_->Running());
    if (model != nullptr) {
        offered_ = model;
        DownloadBtn->setText(
            Q(texts::kDownloadModel.Pick(state_.IsCzech())).arg(megabytes(model->bytes)));
    }
}

void MainWindow::downloadModel() {
    if (offered_ == nullptr || download_->Running()) {
        return;
    }
    const LocalModel& model = *offered_;
    DownloadBtn->hide();
    downloadBar_->setRange(0, 0);  // busy until the size is known
    downloadStatus_->setText(Q(texts::kDownloadStarting.Pick(state_.IsCzech())));
    CancelDownloadBtn->setText(Q(texts::kCancelDownload.Pick(state_.IsCzech())));
    downloadRow_->show();
    ModelDownload::Hooks hooks;
    hooks.progress = [this](const DownloadProgress& p) {
        const bool czech = state_.IsCzech();
        if (p.total > 0) {
            downloadBar_->setRange(0, 1000);
            downloadBar_->setValue(static_cast<int>(1000.0 * static_cast<double>(p.received) /
                                                    static_cast<double>(p.total)));
        }
        downloadStatus_->setText(Q(texts::kDownloadProgress.Pick(czech))
                                     .arg(megabytes(p.received), megabytes(p.total),
                                          QLocale(czech ? QLocale::Czech : QLocale::English)
                                              .toString(p.bytesPerSecond / kMegabyte, 'f', 1),
                                          timeLeft(p.secondsLeft, czech)));
    };
    hooks.done = [this](const Result<std::filesystem::path>& result) {
        downloadRow_->hide();
        const bool czech = state_.IsCzech();
        if (result.error.kind == ErrorKind::Cancelled) {
            ShowPrompt(Entry, Q(texts::kDownloadCancelled.Pick(czech)));
            DownloadBtn->show();
            return;
        }
        if (result.error) {
            showError(Q(texts::kRecognitionError.Pick(czech)),
                      {Q(texts::kErrDownload.Pick(czech)), Q(result.error.message)});
            DownloadBtn->show();
            return;
        }
        // The dictation that found no model is recognised now; without one, the window says
        // the model is there.
        if (retryOffered_ != 0 && listening_ && listening_->CanRetry()) {
            RetryDictation();
        } else {
            ShowPrompt(Entry, Q(texts::kModelReady.Pick(czech)));
        }
    };
    download_->Start(model, std::move(hooks), modelUrl_);
}

void MainWindow::SetModelSource(std::string url, const LocalModel* instead) {
    modelUrl_ = std::move(url);
    modelInstead_ = instead;
}

}  // namespace parlova
