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
#include "app/theme.h"
#include "app/widgets.h"
#include "local/local.h"
#include "speech/speech_service.h"

namespace parlova {

namespace {

std::string trimmed(const QString& text) {
    return text.trimmed().toStdString();
}

// The name a user knows each service by; the file keeps its id.
const texts::Pair& titleOf(ServiceKind kind) {
    switch (kind) {
        case ServiceKind::WebSpeech:
            return texts::kServiceWebSpeech;
        case ServiceKind::CloudSpeech:
            return texts::kServiceCloudSpeech;
        case ServiceKind::OpenAI:
            return texts::kServiceOpenAI;
    }
    return texts::kServiceWebSpeech;
}

// The field with a lock beside it, shown only when the environment sets the value.
QHBoxLayout* withLock(QWidget* field, QLabel* lock) {
    auto* row = new QHBoxLayout;
    row->addWidget(field, 1);
    row->addWidget(lock);
    return row;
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
        service_->addItem(Q(titleOf(kind).Pick(czech_)), Q(ServiceName(kind)));
    }
    const QString savedId = Q(loaded_.service.value.empty() ? "web-speech" : loaded_.service.value);
    int chosen = service_->findData(savedId);
    if (chosen < 0 && loaded_.service.FromEnvironment()) {
        // Shown as the environment has it, so that Save says why it cannot be used.
        service_->addItem(savedId, savedId);
        chosen = service_->count() - 1;
    }
    service_->setCurrentIndex(std::max(chosen, 0));
    if (settings_.OfflineBuiltIn()) {
        service_->addItem(Q(texts::kOfflineService.Pick(czech_)), Q(kLocalServiceName));
        // With no service chosen, the one a dictation would use now: the recogniser on this
        // computer while the default service has no key.
        if (loaded_.service.value.empty() && settings_.UsesOffline(loaded_)) {
            service_->setCurrentIndex(service_->count() - 1);
        }
    }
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
        // Off for the other services, and it says which one it belongs to; a model the
        // environment sets stays readable, with its lock.
        const bool used = kind == ServiceKind::OpenAI || loaded_.model.FromEnvironment();
        model_->setEnabled(used);
        if (!loaded_.model.FromEnvironment()) {
            SetFieldNote(model_, used ? QString()
                                      : Q(texts::kModelOnlyFor.Pick(czech_))
                                            .arg(Q(texts::kServiceOpenAI.Pick(czech_))));
        }
        // The recogniser on this computer needs no key, address or certificate, and there is
        // no connection to test.
        for (QLineEdit* edit : {key_, endpoint_, caFile_}) {
            edit->setEnabled(!offline);
        }
        if (testBtn_ != nullptr) {
            testBtn_->setEnabled(!offline);
        }
        if (offline_ != nullptr) {
            offline_->SetActive(offline);
        }
    };
    connect(service_, &QComboBox::currentIndexChanged, this, follow);

    auto* form = new QFormLayout;
    // Each field with its lock; the row's label still names the field for a screen reader.
    auto addField = [&](const texts::Pair& label, QWidget* field, QWidget* beside = nullptr) {
        QHBoxLayout* row = withLock(field, lockOf(field));
        if (beside != nullptr) {
            row->insertWidget(1, beside);
        }
        form->addRow(Q(label.Pick(czech_)), row);
        if (auto* name = qobject_cast<QLabel*>(form->labelForField(row))) {
            name->setBuddy(field);
        }
    };
    addField(texts::kServiceLabel, service_);
    addField(texts::kKeyLabel, key_, show);
    addField(texts::kEndpointLabel, endpoint_);
    addField(texts::kModelLabel, model_);
    addField(texts::kCaFileLabel, caFile_);
    if (settings_.OfflineBuiltIn()) {
        offline_ = new OfflineSettingsSection(window_, loaded_, czech_, form, dialog);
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
    const ErrorWording loadProblem = WordSettingsError(loaded_.FileProblem(), czech_);
    showStatus(loaded_.FileProblem() ? loadProblem.sentence : QString(), loadProblem.details);

    // Asked only when Save would drop a damaged file's unreadable lines.
    auto* replace = Named(new QPushButton(Q(texts::kReplace.Pick(czech_))), "ReplaceBtn");
    replaceRow_ = QuestionRow("Replace", Q(texts::kReplaceDamaged.Pick(czech_)), {replace});
    connect(replace, &QPushButton::clicked, this, [this] {
        replaceAgreed_ = true;
        replaceRow_->hide();
        save();
    });

    // Asked only when a new key would reach no keyring and so last only for this run.
    auto* goOn = Named(new QPushButton(Q(texts::kSaveForThisRun.Pick(czech_))), "ThisRunBtn");
    auto* dontSave = Named(new QPushButton(Q(texts::kDontSave.Pick(czech_))), "DontSaveBtn");
    keyringRow_ =
        QuestionRow("Keyring", Q(texts::kNoKeyringQuestion.Pick(czech_)), {goOn, dontSave});
    connect(goOn, &QPushButton::clicked, this, [this] {
        thisRunAgreed_ = true;
        keyringRow_->hide();
        save();
    });
    connect(dontSave, &QPushButton::clicked, this, [this] {
        // Nothing was written; the dialog stays for another key or Cancel.
        keyringRow_->hide();
        showStatus(QString());
        key_->setFocus(Qt::OtherFocusReason);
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
    box->addWidget(keyringRow_);
    box->addStretch(1);
    return buttons;
}

QLabel* SettingsDialog::lockOf(QWidget* field) {
    // Icon-only: its tooltip and accessible name say what it means.
    auto* lock = new QLabel;
    lock->setObjectName(field->objectName() + QStringLiteral("Lock"));
    const int side = field->fontMetrics().height();
    lock->setPixmap(ThemeIcon(IconName::Lock).pixmap(QSize(side, side)));
    lock->hide();
    locks_.emplace_back(field, lock);
    return lock;
}

void SettingsDialog::lockFromEnvironment() {
    // What the environment sets wins over anything saved here, so it is shown, readable, with a
    // lock that names the variable.
    QStringList locked;
    const std::pair<const Setting<std::string>*, QWidget*> sources[] = {
        {&loaded_.service, service_},
        {&loaded_.apiKey, key_},
        {&loaded_.endpoint, endpoint_},
        {&loaded_.model, model_},
        {&loaded_.caFile, caFile_}};
    for (const auto& [setting, widget] : sources) {
        if (!setting->FromEnvironment()) {
            continue;
        }
        locked << Q(setting->source);
        const QString why = Q(texts::kLockedBy.Pick(czech_)).arg(Q(setting->source));
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            edit->setReadOnly(true);  // its text stays plain and can be copied
        } else {
            widget->setEnabled(false);
        }
        SetFieldNote(widget, why);
        for (const auto& [field, lock] : locks_) {
            if (field == widget) {
                lock->setToolTip(why);
                lock->setAccessibleName(why);
                lock->show();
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

void SettingsDialog::showStatus(const QString& text, const QString& details) {
    status_->setText(text);
    status_->setToolTip(details);
    status_->setVisible(!text.isEmpty());
}

void SettingsDialog::notSaved(const ErrorWording& wording) {
    // The sentence in the dialog's language; the library's words only as the tooltip.
    showStatus(Q(texts::kNotSaved.Pick(czech_)) + wording.sentence, wording.details);
}

void SettingsDialog::refuse(QWidget* at, const ErrorWording& wording) {
    if (at != nullptr) {
        MarkRefused(at, wording.sentence);
        at->setFocus(Qt::OtherFocusReason);
    }
    notSaved(wording);
}

void SettingsDialog::test() {
    for (const SettingKey key : {SettingKey::Service, SettingKey::ApiKey, SettingKey::Endpoint,
                                 SettingKey::Model, SettingKey::CaFile}) {
        MarkRefused(field(key), {});
    }
    const SpeechValues entered = values();
    if (auto problem = CheckSpeechValues(entered)) {
        refuse(field(problem->setting), WordSettingProblem(*problem, czech_));
        return;
    }
    showStatus(Q(texts::kTesting.Pick(czech_)));
    check_.Start(ConfigFromValues(entered), window_.State().Language.Load(), status_,
                 [this](const Error& err) {
                     // Worded like a dictation's error; the service's own words are the
                     // status's tooltip.
                     const ErrorWording wording = WordSpeechError(err, czech_);
                     showStatus(err ? wording.sentence : Q(texts::kConnectionWorks.Pick(czech_)),
                                err ? wording.details : QString());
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
        refuse(field(problem->setting), WordSettingProblem(*problem, czech_));
        return;
    }
    if (Error err = desktop_->Refusal()) {
        refuse(desktop_->Field(SettingKey::Shortcut), WordSettingsError(err, czech_));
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
            refuse(field(problem.setting), WordSettingProblem(problem, czech_));
            return;
        }
    }
    if (!chosen.fileError && !chosen.damagedLines.empty() && !replaceAgreed_) {
        askToReplace(chosen.damage);
        return;
    }
    // A new key that no keyring would keep: the user decides before anything is written.
    if (settings_.KeyringMissing() && !chosen.apiKey.FromEnvironment() && !entered.apiKey.empty() &&
        entered.apiKey != loaded_.apiKey.value && !thisRunAgreed_) {
        showStatus(QString());
        keyringRow_->show();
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
    notSaved(WordSettingsError(damage, czech_));
    replaceRow_->show();
}

void SettingsDialog::saved(const SaveOutcome& outcome) {
    testBtn_->setEnabled(!IsOfflineService(values().service));
    saveBtn_->setEnabled(true);
    replaceAgreed_ = false;
    thisRunAgreed_ = false;
    if (outcome.error) {
        notSaved(WordSettingsError(outcome.error, czech_));
        return;
    }
    const bool keepOpen = !desktop_->Apply();  // it shows why
    if (!outcome.notice.empty()) {
        // Saved, but the user must know the key will not be there next time.
        showStatus(Q(texts::kKeyThisRunOnly.Pick(czech_)), Q(outcome.notice));
        cancelBtn_->setText(Q(texts::kClose.Pick(czech_)));
    } else if (keepOpen) {
        showStatus({});
        cancelBtn_->setText(Q(texts::kClose.Pick(czech_)));
    } else {
        dialog_->accept();
    }
}

}  // namespace parlova
