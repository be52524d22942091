// The built-in recogniser's model as the main window offers it: a dictation that found no model
// keeps its recording, and a button beside the error fetches the model, showing how far it got,
// with a way to stop; once the model is there, the dictation is recognised as a Retry.

#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "app/app_settings.h"
#include "app/error_texts.h"
#include "app/main_window.h"
#include "app/model_download.h"
#include "app/qt_text.h"
#include "app/texts.h"
#include "app/widgets.h"
#include "config/settings.h"

namespace parlova {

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
    watchDownloads();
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
    // The last error is the one a finished download may answer; any other forgets the offer.
    offered_ = model;
    if (model != nullptr) {
        DownloadBtn->setText(
            Q(texts::kDownloadModel.Pick(state_.IsCzech())).arg(MegabytesText(model->bytes)));
    }
}

void MainWindow::downloadModel() {
    if (offered_ != nullptr) {
        DownloadModel(*offered_);
    }
}

bool MainWindow::DownloadModel(const LocalModel& model) {
    return download_->Start(modelInstead_ != nullptr ? *modelInstead_ : model, modelUrl_);
}

ModelDownload& MainWindow::Downloads() {
    return *download_;
}

void MainWindow::watchDownloads() {
    ModelDownload::Hooks hooks;
    hooks.started = [this](const LocalModel&) {
        DownloadBtn->hide();
        downloadBar_->setRange(0, 0);  // busy until the size is known
        downloadStatus_->setText(Q(texts::kDownloadStarting.Pick(state_.IsCzech())));
        CancelDownloadBtn->setText(Q(texts::kCancelDownload.Pick(state_.IsCzech())));
        downloadRow_->show();
    };
    hooks.progress = [this](const DownloadProgress& p) {
        if (p.total > 0) {
            downloadBar_->setRange(0, 1000);
            downloadBar_->setValue(static_cast<int>(1000.0 * static_cast<double>(p.received) /
                                                    static_cast<double>(p.total)));
        }
        downloadStatus_->setText(DownloadProgressText(p, state_.IsCzech()));
    };
    hooks.done = [this](const LocalModel&, const Result<std::filesystem::path>& result) {
        downloadRow_->hide();
        const bool czech = state_.IsCzech();
        // Only a dictation that waits for the model, its error still in the text area, hears of
        // a failure there and gets the button back; a download started in Settings tells its
        // end in Settings and never writes over the user's text.
        const QString now = Entry->toPlainText();
        const bool waiting =
            offered_ != nullptr && retryOffered_ != 0 && (now == errorShort_ || now == errorLong_);
        if (result.error.kind == ErrorKind::Cancelled) {
            ShowPrompt(Entry, Q(texts::kDownloadCancelled.Pick(czech)));
            DownloadBtn->setVisible(waiting);
            return;
        }
        if (result.error) {
            if (waiting) {
                showError(Q(texts::kRecognitionError.Pick(czech)),
                          {Q(texts::kErrDownload.Pick(czech)), Q(result.error.message)});
                DownloadBtn->show();
            }
            return;
        }
        // The dictation that found no model is recognised now; without one, the window says
        // the model is there.
        if (waiting && listening_ && listening_->CanRetry()) {
            RetryDictation();
        } else {
            ShowPrompt(Entry, Q(texts::kModelReady.Pick(czech)));
        }
    };
    download_->Watch(this, std::move(hooks));
}

void MainWindow::SetModelSource(std::string url, const LocalModel* instead) {
    modelUrl_ = std::move(url);
    modelInstead_ = instead;
}

}  // namespace parlova
