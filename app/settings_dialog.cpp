#include "app/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/app_settings.h"
#include "app/connection_check.h"
#include "app/desktop_settings_section.h"
#include "app/dialog_window.h"
#include "app/error_texts.h"
#include "app/main_window.h"
#include "app/offline_settings_section.h"
#include "app/qt_text.h"
#include "app/text_settings_section.h"
#include "app/texts.h"
#include "app/widgets.h"
#include "local/local.h"
#include "speech/speech_service.h"

namespace parlova {

namespace {

std::string trimmed(const QString& text) {
    return text.trimmed().toStdString();
}

}  // namespace

void SettingsDialog::Show(MainWindow& window, AppSettings& settings, ConnectionCheck& check) {
    auto* body = Named(new QFrame, "Dialog");
    auto* self = new SettingsDialog(window, settings, check, body);
    QHBoxLayout* buttons = self->build(body);
    self->dialog_ = new DialogWindow(&window, Plain(texts::kSettingsTitle.Pick(self->czech_)), body,
                                     buttons, self->cancelBtn_, self->saveBtn_);
    QWidget* first = self->service_->isEnabled() ? self->service_ : nullptr;
    self->dialog_->Open(first, QSize(440, 0));
}

SettingsDialog::SettingsDialog(MainWindow& window, AppSettings& settings, ConnectionCheck& check,
                               QFrame* dialog)
    : QObject(dialog),
      window_(window),
      settings_(settings),
      check_(check),
      czech_(window.State().IsCzech()),
      // The file as it is now, which may have changed by hand since start-up.
      loaded_(settings.Reload()) {}

QHBoxLayout* SettingsDialog::build(QFrame* dialog) {
    auto* box = new QVBoxLayout(dialog);
    box->setContentsMargins(24, 20, 24, 18);
    box->setSpacing(10);

    service_ = Named(new QComboBox, "ServiceCombo");
    for (const ServiceKind kind : kAllServices) {
        service_->addItem(Q(ServiceName(kind)), Q(ServiceName(kind)));
    }
    if (settings_.OfflineBuiltIn()) {
        service_->addItem(Q(texts::kOfflineService.Pick(czech_)), Q(kLocalServiceName));
    }
    // With no service chosen, the one a dictation would use now: the default service, or the
    // recogniser on this computer while the default has no key.
    const std::string shown = !loaded_.service.value.empty() ? loaded_.service.value
                              : settings_.UsesOffline(loaded_) ? std::string(kLocalServiceName)
                                                                : std::string("web-speech");
    service_->setCurrentIndex(std::max(service_->findData(Q(shown)), 0));
    shownService_ = service_->currentIndex();
    key_ = Named(new QLineEdit(Q(loaded_.apiKey.value)), "KeyEdit");
    key_->setEchoMode(QLineEdit::Password);
    key_->setPlaceholderText(Q(texts::kNoKeyPlaceholder.Pick(czech_)));
    auto* show = Named(new QCheckBox(Q(texts::kShowKey.Pick(czech_))), "ShowKeyCheck");
    connect(show, &QCheckBox::toggled, key_,
            [this](bool on) { key_->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
    endpoint_ = Named(new QLineEdit(Q(loaded_.endpoint.value)), "EndpointEdit");
    model_ = Named(new QLineEdit(Q(loaded_.model.value)), "ModelEdit");
    model_->setPlaceholderText(Q(kDefaultModel));
    caFile_ = Named(new QLineEdit(Q(loaded_.caFile.value)), "CaFileEdit");
    caFile_->setPlaceholderText(Q(texts::kCaFilePlaceholder.Pick(czech_)));
    // The endpoint's placeholder is the chosen service's default; the model is only the
    // transcription servers'.
    auto follow = [this] {
        const std::string name = trimmed(service_->currentData().toString());
        const auto kind = ServiceFromName(name);
        const bool offline = IsOfflineService(name);
        endpoint_->setPlaceholderText(
            offline ? QString() : Q(DefaultEndpoint(kind.value_or(ServiceKind::WebSpeech))));
        model_->setEnabled(kind == ServiceKind::OpenAI && !model_->isReadOnly());
        // The recogniser on this computer needs no key, address or certificate, and there is
        // no connection to test.
        for (QLineEdit* edit : {key_, endpoint_, caFile_}) {
            edit->setEnabled(!offline && !edit->isReadOnly());
        }
        if (testBtn_ != nullptr) {
            testBtn_->setEnabled(!offline);
        }
        if (offline_ != nullptr) {
            offline_->SetActive(offline);
        }
    };
    connect(service_, &QComboBox::currentIndexChanged, this, follow);

    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(key_, 1);
    keyRow->addWidget(show);
    auto* form = new QFormLayout;
    form->addRow(Q(texts::kServiceLabel.Pick(czech_)), service_);
    form->addRow(Q(texts::kKeyLabel.Pick(czech_)), keyRow);
    form->addRow(Q(texts::kEndpointLabel.Pick(czech_)), endpoint_);
    form->addRow(Q(texts::kModelLabel.Pick(czech_)), model_);
    form->addRow(Q(texts::kCaFileLabel.Pick(czech_)), caFile_);
    if (settings_.OfflineBuiltIn()) {
        offline_ = new OfflineSettingsSection(loaded_, czech_, form, dialog);
    }
    envNote_ = Named(new QLabel, "EnvironmentNote");
    envNote_->setWordWrap(true);
    lockFromEnvironment();
    follow();
    // The note is about the service's fields, so it stands under them, before the shortcut,
    // typing and history.
    form->addRow(envNote_);
    form->setRowVisible(envNote_, !envNote_->text().isEmpty());
    desktop_ = new DesktopSettingsSection(window_, czech_, form, dialog);

    status_ = Named(new QLabel, "SettingsStatus");
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A file that could not be read, or lines of it that were skipped, are shown at once.
    const Error& loadErr = loaded_.FileProblem();
    showStatus(loadErr ? Q(loadErr.message) : QString());

    // Asked only when Save would drop a damaged file's unreadable lines.
    replaceRow_ = Named(new QWidget, "ReplaceQuestion");
    auto* question = Named(new QLabel(Q(texts::kReplaceDamaged.Pick(czech_))), "ReplaceText");
    question->setWordWrap(true);
    auto* replace = Named(new QPushButton(Q(texts::kReplace.Pick(czech_))), "ReplaceBtn");
    auto* replaceBox = new QHBoxLayout(replaceRow_);
    replaceBox->setContentsMargins(0, 0, 0, 0);
    replaceBox->addWidget(question, 1);
    replaceBox->addWidget(replace);
    replaceRow_->hide();
    connect(replace, &QPushButton::clicked, this, [this] {
        replaceAgreed_ = true;
        replaceRow_->hide();
        save();
    });

    testBtn_ = Named(new QPushButton(Q(texts::kTest.Pick(czech_))), "TestBtn");
    saveBtn_ = Named(new QPushButton(Q(texts::kSave.Pick(czech_))), "SaveBtn");
    cancelBtn_ = Named(new QPushButton(Q(texts::kCancel.Pick(czech_))), "CancelBtn");
    connect(testBtn_, &QPushButton::clicked, this, &SettingsDialog::test);
    testBtn_->setEnabled(!IsOfflineService(values().service));
    connect(saveBtn_, &QPushButton::clicked, this, &SettingsDialog::save);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(testBtn_);
    buttons->addStretch(1);
    buttons->addWidget(saveBtn_);
    buttons->addWidget(cancelBtn_);

    box->addWidget(DialogTitle(Plain(texts::kSettingsTitle.Pick(czech_))));
    box->addLayout(form);
    text_ = new TextSettingsSection(loaded_, czech_, box, dialog);
    box->addWidget(status_);
    box->addWidget(replaceRow_);
    box->addStretch(1);
    return buttons;
}

void SettingsDialog::lockFromEnvironment() {
    // What the environment sets wins over anything saved here, so it is shown but locked.
    QStringList locked;
    const std::pair<const Setting<std::string>*, QWidget*> sources[] = {
        {&loaded_.service, service_},
        {&loaded_.apiKey, key_},
        {&loaded_.endpoint, endpoint_},
        {&loaded_.model, model_},
        {&loaded_.caFile, caFile_}};
    for (const auto& [setting, widget] : sources) {
        if (setting->FromEnvironment()) {
            locked << Q(setting->source);
            widget->setEnabled(false);
            if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
                edit->setReadOnly(true);
            }
        }
    }
    if (!locked.isEmpty()) {
        envNote_->setText(Q(texts::kFromEnvironment.Pick(czech_)) + locked.join(", "));
    }
}

SpeechValues SettingsDialog::values() const {
    return {trimmed(service_->currentData().toString()), trimmed(key_->text()),
            trimmed(endpoint_->text()), trimmed(model_->text()), trimmed(caFile_->text())};
}

QWidget* SettingsDialog::field(SettingKey key) const {
    switch (key) {
        case SettingKey::Service:
            return service_;
        case SettingKey::ApiKey:
            return key_;
        case SettingKey::Endpoint:
            return endpoint_;
        case SettingKey::Model:
            return model_;
        case SettingKey::CaFile:
            return caFile_;
        default:
            break;
    }
    QWidget* own = text_->Field(key);
    if (own == nullptr && offline_ != nullptr) {
        own = offline_->Field(key);
    }
    return own != nullptr ? own : desktop_->Field(key);
}

void SettingsDialog::showStatus(const QString& text) {
    status_->setText(text);
    status_->setVisible(!text.isEmpty());
}

void SettingsDialog::refuse(const SettingProblem& problem) {
    if (QWidget* at = field(problem.setting)) {
        MarkRefused(at, Q(problem.message));
        at->setFocus(Qt::OtherFocusReason);
    }
    showStatus(Q(texts::kNotSaved.Pick(czech_)) + Q(problem.message));
}

void SettingsDialog::test() {
    for (const SettingKey key : {SettingKey::Service, SettingKey::ApiKey, SettingKey::Endpoint,
                                 SettingKey::Model, SettingKey::CaFile}) {
        MarkRefused(field(key), {});
    }
    const SpeechValues entered = values();
    if (auto problem = CheckSpeechValues(entered)) {
        refuse(*problem);
        return;
    }
    showStatus(Q(texts::kTesting.Pick(czech_)));
    check_.Start(ConfigFromValues(entered), window_.State().Language.Load(), status_,
                 [this](const Error& err) {
                     // Worded like a dictation's error; the service's own words are the
                     // status's tooltip.
                     const ErrorWording wording = WordSpeechError(err, czech_);
                     showStatus(err ? wording.sentence : Q(texts::kConnectionWorks.Pick(czech_)));
                     status_->setToolTip(err ? wording.details : QString());
                 });
}

void SettingsDialog::save() {
    for (int k = 0; k <= static_cast<int>(SettingKey::History); ++k) {
        if (QWidget* at = field(static_cast<SettingKey>(k))) {
            MarkRefused(at, {});
        }
    }
    const SpeechValues entered = values();
    if (auto problem = CheckSpeechValues(entered)) {
        refuse(*problem);
        return;
    }
    // Read afresh: what the dialog leaves alone (an untouched word list) is saved as the file
    // has it now.
    const Settings now = settings_.Reload();
    Settings chosen = now;
    // Left as shown while no service was chosen, it stays unchosen: a key set later then makes
    // the default service the one again.
    const bool unchosen = now.service.value.empty() && service_->currentIndex() == shownService_;
    chosen.service.value = unchosen ? std::string() : entered.service;
    chosen.apiKey.value = entered.apiKey;
    chosen.endpoint.value = entered.endpoint;
    chosen.model.value = entered.model;
    chosen.caFile.value = entered.caFile;
    text_->Fill(chosen);
    if (offline_ != nullptr) {
        offline_->Fill(chosen);
    }
    desktop_->Fill(chosen);
    for (const SettingProblem& problem : CheckSettings(chosen)) {
        // A word list left untouched is not the dialog's to refuse: it is not written.
        if (problem.setting != SettingKey::Replacements ||
            chosen.replacements.value != now.replacements.value) {
            refuse(problem);
            return;
        }
    }
    if (!chosen.fileError && !chosen.damagedLines.empty() && !replaceAgreed_) {
        askToReplace(chosen.damage);
        return;
    }
    testBtn_->setEnabled(false);
    saveBtn_->setEnabled(false);
    showStatus(Q(texts::kSaving.Pick(czech_)));
    settings_.Save(std::move(chosen), replaceAgreed_ ? DamagedFile::Replace : DamagedFile::Refuse,
                   dialog_, [this](SaveOutcome outcome) { saved(outcome); });
}

void SettingsDialog::askToReplace(const Error& damage) {
    // Nothing is written until the user agrees: neither the file nor the key.
    showStatus(Q(texts::kNotSaved.Pick(czech_)) + Q(damage.message));
    replaceRow_->show();
}

void SettingsDialog::saved(const SaveOutcome& outcome) {
    testBtn_->setEnabled(!IsOfflineService(values().service));
    saveBtn_->setEnabled(true);
    replaceAgreed_ = false;
    if (outcome.error) {
        showStatus(Q(texts::kNotSaved.Pick(czech_)) + Q(outcome.error.message));
        return;
    }
    const bool keepOpen = !desktop_->Apply();  // it shows why
    if (!outcome.notice.empty()) {
        // Saved, but the user must know the key will not be there next time.
        showStatus(Q(texts::kKeyThisRunOnly.Pick(czech_)) + "\n" + Q(outcome.notice));
        cancelBtn_->setText(Q(texts::kClose.Pick(czech_)));
    } else if (keepOpen) {
        showStatus({});
        cancelBtn_->setText(Q(texts::kClose.Pick(czech_)));
    } else {
        dialog_->accept();
    }
}

}  // namespace parlova
