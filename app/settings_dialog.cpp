// The Settings dialog: which speech service, its key, endpoint, model and CA file; a Test that
// tries the values as entered, and Save.

#include "app/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <vector>

#include "app/desktop_settings_section.h"
#include "app/gui.h"
#include "app/speech_setup.h"
#include "app/text_settings_section.h"
#include "app/texts.h"
#include "app/ui_bridge.h"
#include "app/widgets.h"

namespace parlova {

namespace {

QString Q(const char* utf8) {
    return QString::fromUtf8(utf8);
}
QString Q(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
std::string S(const QString& text) {
    return text.trimmed().toStdString();
}

template <class W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Half a second of silence: enough for every service to take the request as real audio.
constexpr size_t kTestSamples = 8000;

struct Fields {
    QComboBox* service = nullptr;
    QLineEdit* key = nullptr;
    QLineEdit* endpoint = nullptr;
    QLineEdit* model = nullptr;
    QLineEdit* caFile = nullptr;
    QLabel* status = nullptr;
    std::vector<QPushButton*> buttons;  // Test and Save, off while either is under way
    std::function<Error()> saveText;    // the finished text's options (text_settings_section)
    // The shortcut, typing and history: a section of its own.
    DesktopSettingsSection* desktop = nullptr;
};

SettingsValues valuesOf(const Fields& f) {
    return {S(f.service->currentData().toString()), S(f.key->text()), S(f.endpoint->text()),
            S(f.model->text()), S(f.caFile->text())};
}

void showStatus(QLabel* status, const QString& text) {
    status->setText(text);
    status->setVisible(!text.isEmpty());
}

}  // namespace

void GUI::ShowSettingsDialog() {
    // Opened with the key still on its way from the keyring, the dialog would show none, and
    // Save would remove it: it opens once the key is known, which is at once but for the first
    // moment after start-up.
    if (Speech) {
        // Shared, not on this stack: while a read is under way the first wake-up is kept and
        // runs after this function has returned.
        auto now = std::make_shared<bool>(false);
        Speech->WhenKeysKnown(Window, [now] { *now = true; });
        if (!*now) {
            Speech->WhenKeysKnown(Window, [this] { ShowSettingsDialog(); });
            return;
        }
    }
    const bool czech = State->IsCzech();
    const Settings current = Speech ? Speech->Current() : LoadSettings();
    // A file that could not be read, or lines of it that were skipped, are shown at once.
    const Error& loadErr = current.FileProblem();

    auto* dialog = Named(new QFrame, "Dialog");
    dialog->setMinimumWidth(400);
    auto* box = new QVBoxLayout(dialog);
    box->setContentsMargins(24, 20, 24, 18);
    box->setSpacing(10);

    Fields f;
    f.service = Named(new QComboBox, "ServiceCombo");
    for (const ServiceKind kind : kAllServices) {
        f.service->addItem(Q(ServiceName(kind)), Q(ServiceName(kind)));
    }
    const int chosen = f.service->findData(
        Q(current.service.value.empty() ? "web-speech" : current.service.value));
    f.service->setCurrentIndex(std::max(chosen, 0));
    f.key = Named(new QLineEdit(Q(current.apiKey.value)), "KeyEdit");
    f.key->setEchoMode(QLineEdit::Password);
    f.key->setPlaceholderText(Q(texts::kNoKeyPlaceholder.Pick(czech)));
    auto* show = Named(new QCheckBox(Q(texts::kShowKey.Pick(czech))), "ShowKeyCheck");
    QObject::connect(show, &QCheckBox::toggled, f.key, [key = f.key](bool on) {
        key->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    });
    f.endpoint = Named(new QLineEdit(Q(current.endpoint.value)), "EndpointEdit");
    f.model = Named(new QLineEdit(Q(current.model.value)), "ModelEdit");
    f.model->setPlaceholderText(Q(kDefaultModel));
    f.caFile = Named(new QLineEdit(Q(current.caFile.value)), "CaFileEdit");
    f.caFile->setPlaceholderText(Q(texts::kCaFilePlaceholder.Pick(czech)));
    // The endpoint's placeholder is the chosen service's default; the model is only the
    // transcription servers'.
    auto follow = [f] {
        const auto kind = ServiceFromName(S(f.service->currentData().toString()));
        f.endpoint->setPlaceholderText(Q(DefaultEndpoint(kind.value_or(ServiceKind::WebSpeech))));
        f.model->setEnabled(kind == ServiceKind::OpenAI && !f.model->isReadOnly());
    };
    QObject::connect(f.service, &QComboBox::currentIndexChanged, dialog, follow);

    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(f.key, 1);
    keyRow->addWidget(show);
    auto* form = new QFormLayout;
    form->addRow(Q(texts::kServiceLabel.Pick(czech)), f.service);
    form->addRow(Q(texts::kKeyLabel.Pick(czech)), keyRow);
    form->addRow(Q(texts::kEndpointLabel.Pick(czech)), f.endpoint);
    form->addRow(Q(texts::kModelLabel.Pick(czech)), f.model);
    form->addRow(Q(texts::kCaFileLabel.Pick(czech)), f.caFile);

    // What the environment sets wins over anything saved here, so it is shown but locked.
    QStringList locked;
    const std::pair<const Setting<std::string>*, QWidget*> sources[] = {
        {&current.service, f.service},
        {&current.apiKey, f.key},
        {&current.endpoint, f.endpoint},
        {&current.model, f.model},
        {&current.caFile, f.caFile}};
    for (const auto& [setting, widget] : sources) {
        if (setting->FromEnvironment()) {
            locked << Q(setting->source);
            widget->setEnabled(false);
            if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
                edit->setReadOnly(true);
            }
        }
    }
    follow();
    auto* envNote = Named(new QLabel(Q(texts::kFromEnvironment.Pick(czech)) + locked.join(", ")),
                          "EnvironmentNote");
    envNote->setWordWrap(true);
    // The note is about the service's fields, so it stands under them, before the shortcut,
    // typing and history.
    form->addRow(envNote);
    form->setRowVisible(envNote, !locked.isEmpty());
    f.desktop = new DesktopSettingsSection(*this, czech, form, dialog);
    f.status = Named(new QLabel, "SettingsStatus");
    f.status->setTextFormat(Qt::PlainText);
    f.status->setWordWrap(true);
    f.status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    showStatus(f.status, loadErr ? Q(loadErr.message) : QString());

    auto* test = Named(new QPushButton(Q(texts::kTest.Pick(czech))), "TestBtn");
    auto* save = Named(new QPushButton(Q(texts::kSave.Pick(czech))), "SaveBtn");
    auto* cancel = Named(new QPushButton(Q(texts::kCancel.Pick(czech))), "CancelBtn");
    f.buttons = {test, save};
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(test);
    buttons->addStretch(1);
    buttons->addWidget(save);
    buttons->addWidget(cancel);

    box->addWidget(DialogTitle(texts::kSettingsTitle.Pick(czech)));
    box->addLayout(form);
    f.saveText = AddTextSettingsSection(box, czech);
    box->addWidget(f.status);
    box->addStretch(1);
    box->addLayout(buttons);

    ModalOverlay* overlay = ShowModal(Window, content_, dialog, cancel);

    QObject::connect(test, &QPushButton::clicked, dialog, [this, f, czech] {
        const SettingsValues values = valuesOf(f);
        if (Error err = CheckSettingsValues(values)) {
            showStatus(f.status, Q(texts::kNotSaved.Pick(czech)) + Q(err.message));
            return;
        }
        showStatus(f.status, Q(texts::kTesting.Pick(czech)));
        startConnectionTest(values, f.status);
    });
    QObject::connect(save, &QPushButton::clicked, dialog, [this, f, czech, overlay, cancel] {
        const SettingsValues values = valuesOf(f);
        Error err = CheckSettingsValues(values);
        if (!err) {
            err = f.saveText();  // first: the speech settings then write parlova.conf too
        }
        if (err) {
            showStatus(f.status, Q(texts::kNotSaved.Pick(czech)) + Q(err.message));
            return;
        }
        const bool keepOpen = !f.desktop->Apply();  // it shows why
        if (!Speech) {
            return;
        }
        for (auto* b : f.buttons) {
            b->setEnabled(false);
        }
        showStatus(f.status, Q(texts::kSaving.Pick(czech)));
        Speech->Save(values, overlay, [f, czech, overlay, cancel, keepOpen](SaveOutcome outcome) {
            for (auto* b : f.buttons) {
                b->setEnabled(true);
            }
            if (outcome.error) {
                showStatus(f.status, Q(texts::kNotSaved.Pick(czech)) + Q(outcome.error.message));
            } else if (!outcome.notice.empty()) {
                // Saved, but the user must know the key will not be there next time.
                showStatus(f.status,
                           Q(texts::kKeyThisRunOnly.Pick(czech)) + "\n" + Q(outcome.notice));
                cancel->setText(Q(texts::kClose));
            } else if (keepOpen) {
                showStatus(f.status, {});
                cancel->setText(Q(texts::kClose));
            } else {
                overlay->Dismiss();
            }
        });
    });
}

void GUI::startConnectionTest(const SettingsValues& values, QLabel* status) {
    int generation = 0;
    {
        std::lock_guard lock(check_->mu);
        generation = ++check_->generation;
        check_->result.reset();
    }
    check_->status = status;
    const ServiceConfig config = ConfigFromValues(values);
    const std::string language = State->Language.Load();
    ConnectionCheck* check = check_.get();
    UiBridge* bridge = bridge_;
    check_->workers.emplace_back([config, language, generation, check, bridge] {
        const std::vector<int16_t> silence(kTestSamples, 0);
        auto [text, err] =
            SpeechService(config).Transcribe(silence, 16000, language, &check->cancel);
        {
            std::lock_guard lock(check->mu);
            if (generation != check->generation || check->cancel.load()) {
                return;  // a newer test has started, or the window is closing
            }
            check->result = err;
        }
        // The bridge outlives this thread: the window joins it before the bridge goes.
        QMetaObject::invokeMethod(bridge, "applyConnectionTest", Qt::QueuedConnection);
    });
}

void GUI::applyConnectionTest() {
    std::optional<Error> result;
    {
        std::lock_guard lock(check_->mu);
        result = std::exchange(check_->result, std::nullopt);
    }
    if (!result || !check_->status) {
        return;  // nothing new, or the dialog has closed
    }
    const bool czech = State->IsCzech();
    showStatus(check_->status,
               *result ? Q(result->message) : Q(texts::kConnectionWorks.Pick(czech)));
}

}  // namespace parlova
