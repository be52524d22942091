#include "app/offline_settings_section.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "app/main_window.h"
#include "app/model_download.h"
#include "app/qt_text.h"
#include "app/texts.h"
#include "app/widgets.h"
#include "config/config_file.h"
#include "config/settings.h"
#include "local/local.h"

namespace parlova {

namespace {

QLabel* NoteLabel(const char* name) {
    auto* label = Named(new QLabel, name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}  // namespace

OfflineSettingsSection::OfflineSettingsSection(MainWindow& window, const Settings& loaded,
                                               bool czech, QFormLayout* form, QWidget* dialog)
    : QObject(dialog), window_(window), czech_(czech) {
    model_ = Named(new QComboBox, "LocalModelCombo");
    const LocalModel& recommended = RecommendedLocalModel(PhysicalCores());
    for (const LocalModel& m : LocalModels()) {
        QString text = QStringLiteral("%1 – %2 MB, %3")
                           .arg(Q(std::string(m.name)), MegabytesText(m.bytes),
                                Q(std::string(czech ? m.noteCs : m.noteEn)));
        if (&m == &recommended) {
            text += Q(texts::kRecommended.Pick(czech));
        }
        model_->addItem(text, Q(std::string(m.name)));
    }
    const std::string& chosen = loaded.localModel.value;
    int at = model_->findData(Q(chosen.empty() ? std::string(recommended.name) : chosen));
    if (at < 0) {
        // A file of the user's own, named in parlova.conf or the environment: kept as it is.
        model_->addItem(Q(chosen), Q(chosen));
        at = model_->count() - 1;
    }
    model_->setCurrentIndex(at);
    locked_ = loaded.localModel.FromEnvironment();
    if (locked_) {
        model_->setToolTip(Q(texts::kSetByVariable.Pick(czech)) + Q(loaded.localModel.source));
    }
    connect(model_, &QComboBox::currentIndexChanged, this, [this] {
        failure_.clear();
        MarkRefused(model_, {});
        showState();
    });
    chooseBtn_ = Named(new QPushButton(Q(texts::kChooseModelFile.Pick(czech))), "ModelFileBtn");
    chooseBtn_->setAutoDefault(true);
    connect(chooseBtn_, &QPushButton::clicked, this, &OfflineSettingsSection::chooseFile);
    auto* modelRow = new QHBoxLayout;
    modelRow->setContentsMargins(0, 0, 0, 0);
    modelRow->addWidget(model_, 1);
    modelRow->addWidget(chooseBtn_);

    state_ = NoteLabel("LocalModelState");
    downloadBtn_ = Named(new QPushButton, "SettingsDownloadBtn");
    downloadBtn_->setAutoDefault(true);
    connect(downloadBtn_, &QPushButton::clicked, this, [this] {
        if (const LocalModel* m = shownModel()) {
            failure_.clear();
            window_.DownloadModel(*m);
        }
    });
    auto* stateRow = new QHBoxLayout;
    stateRow->setContentsMargins(0, 0, 0, 0);
    stateRow->addWidget(state_, 1);
    stateRow->addWidget(downloadBtn_);

    progressRow_ = Named(new QWidget, "SettingsDownloadRow");
    auto* progressLayout = new QHBoxLayout(progressRow_);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    auto* progressText = new QVBoxLayout;
    bar_ = Named(new QProgressBar, "SettingsDownloadBar");
    bar_->setTextVisible(false);
    progress_ = NoteLabel("SettingsDownloadStatus");
    progressText->addWidget(bar_);
    progressText->addWidget(progress_);
    stopBtn_ = Named(new QPushButton(Q(texts::kStopDownload.Pick(czech))), "SettingsStopBtn");
    stopBtn_->setAutoDefault(true);
    connect(stopBtn_, &QPushButton::clicked, this, [this] { window_.Downloads().Cancel(); });
    progressLayout->addLayout(progressText, 1);
    progressLayout->addWidget(stopBtn_);

    punctuation_ =
        Named(new QCheckBox(Q(texts::kLocalPunctuation.Pick(czech))), "LocalPunctuationCheck");
    punctuation_->setChecked(loaded.localPunctuation.value);
    form->addRow(Q(texts::kLocalModelLabel.Pick(czech)), modelRow);
    if (auto* name = qobject_cast<QLabel*>(form->labelForField(modelRow))) {
        name->setBuddy(model_);
    }
    form->addRow(QString(), stateRow);
    form->addRow(QString(), progressRow_);
    form->addRow(QString(), punctuation_);

    // The one download there is, whoever started it; these hooks go with the dialog.
    ModelDownload::Hooks hooks;
    hooks.started = [this](const LocalModel&) {
        bar_->setRange(0, 0);
        progress_->setText(Q(texts::kDownloadStarting.Pick(czech_)));
        showState();
    };
    hooks.progress = [this](const DownloadProgress& p) {
        if (p.total > 0) {
            bar_->setRange(0, 1000);
            bar_->setValue(static_cast<int>(1000.0 * static_cast<double>(p.received) /
                                            static_cast<double>(p.total)));
        }
        progress_->setText(DownloadProgressText(p, czech_));
    };
    hooks.done = [this](const LocalModel&, const Result<std::filesystem::path>& result) {
        if (result.error.kind == ErrorKind::Cancelled) {
            failure_ = Q(texts::kDownloadCancelled.Pick(czech_));
        } else if (result.error) {
            failure_ = Q(texts::kErrDownload.Pick(czech_));
            state_->setToolTip(Q(result.error.message));
        } else {
            failure_.clear();
        }
        showState();
    };
    window_.Downloads().Watch(this, std::move(hooks));
    if (window_.Downloads().Running()) {
        bar_->setRange(0, 0);
        progress_->setText(Q(texts::kDownloadStarting.Pick(czech_)));
    }
    showState();
}

const LocalModel* OfflineSettingsSection::shownModel() const {
    return FindLocalModel(model_->currentData().toString().toStdString());
}

void OfflineSettingsSection::showState() {
    const bool running = window_.Downloads().Running();
    progressRow_->setVisible(running);
    const LocalModel* model = shownModel();
    bool here = false;
    QString text;
    if (model != nullptr) {
        auto [data, err] = DataFolder();
        here = !err && ModelStore(data).Has(*model);
        text = Q(here ? texts::kModelPresent.Pick(czech_) : texts::kModelAbsent.Pick(czech_));
        downloadBtn_->setText(
            Q(texts::kDownloadThisModel.Pick(czech_)).arg(MegabytesText(model->bytes)));
    } else {
        const auto file = ModelStore::Check(model_->currentData().toString().toStdString(), false);
        if (file.error) {
            text = Q(texts::kOwnModelMissing.Pick(czech_));
            state_->setToolTip(Q(file.error.message));
        } else {
            text = Q(texts::kOwnModel.Pick(czech_))
                       .arg(Q(file.value.size),
                            Q(file.value.multilingual ? texts::kMultilingual.Pick(czech_)
                                                      : texts::kEnglishOnly.Pick(czech_)),
                            MegabytesText(file.value.bytes));
            state_->setToolTip({});
        }
    }
    if (!failure_.isEmpty() && !here) {
        text += QLatin1Char(' ') + failure_;
    } else if (model != nullptr) {
        state_->setToolTip({});
    }
    state_->setText(text);
    downloadBtn_->setVisible(model != nullptr && !here && !running);
    downloadBtn_->setEnabled(active_ && !locked_);
    chooseBtn_->setEnabled(active_ && !locked_);
}

void OfflineSettingsSection::chooseFile() {
    if (fileDialog_ == nullptr) {
        fileDialog_ =
            Named(new QFileDialog(chooseBtn_->window(), Q(texts::kModelFileTitle.Pick(czech_))),
                  "ModelFileDialog");
        fileDialog_->setOption(QFileDialog::DontUseNativeDialog);
        fileDialog_->setFileMode(QFileDialog::ExistingFile);
        fileDialog_->setNameFilter(Q(texts::kModelFileFilter.Pick(czech_)));
        connect(fileDialog_, &QFileDialog::fileSelected, this, &OfflineSettingsSection::fileChosen);
    }
    const QString now = model_->currentData().toString();
    if (shownModel() == nullptr && !now.isEmpty()) {
        fileDialog_->setDirectory(QFileInfo(now).absolutePath());
    }
    fileDialog_->open();
}

void OfflineSettingsSection::fileChosen(const QString& path) {
    const auto file = ModelStore::Check(path.toStdString(), false);
    if (file.error) {
        // The choice stays as it was; the field says why the file was not taken.
        MarkRefused(model_, Q(texts::kNotAModel.Pick(czech_)) + QStringLiteral("\n\n") +
                                Q(file.error.message));
        return;
    }
    int at = model_->findData(path);
    if (at < 0) {
        model_->addItem(path, path);
        at = model_->count() - 1;
    }
    model_->setCurrentIndex(at);
    MarkRefused(model_, {});
    showState();
}

void OfflineSettingsSection::SetActive(bool active) {
    active_ = active;
    model_->setEnabled(active && !locked_);
    punctuation_->setEnabled(active);
    showState();
}

void OfflineSettingsSection::Fill(Settings& settings) const {
    if (!locked_) {
        settings.localModel.value = model_->currentData().toString().toStdString();
    }
    settings.localPunctuation.value = punctuation_->isChecked();
}

QWidget* OfflineSettingsSection::Field(SettingKey key) const {
    switch (key) {
        case SettingKey::LocalModel:
            return model_;
        case SettingKey::LocalPunctuation:
            return punctuation_;
        default:
            return nullptr;
    }
}

}  // namespace parlova
