#include "app/offline_settings_section.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <cmath>

#include "app/qt_text.h"
#include "app/texts.h"
#include "config/settings.h"
#include "local/local.h"

namespace parlova {

OfflineSettingsSection::OfflineSettingsSection(const Settings& loaded, bool czech,
                                               QFormLayout* form, QWidget* dialog)
    : QObject(dialog) {
    model_ = Named(new QComboBox, "LocalModelCombo");
    const LocalModel& recommended = RecommendedLocalModel(PhysicalCores());
    for (const LocalModel& m : LocalModels()) {
        const auto megabytes =
            static_cast<qulonglong>(std::ceil(static_cast<double>(m.bytes) / (1024.0 * 1024.0)));
        QString text = QStringLiteral("%1 – %2 MB, %3")
                           .arg(Q(std::string(m.name)))
                           .arg(megabytes)
                           .arg(Q(std::string(czech ? m.noteCs : m.noteEn)));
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
    punctuation_ = Named(new QCheckBox(Q(texts::kLocalPunctuation.Pick(czech))),
                         "LocalPunctuationCheck");
    punctuation_->setChecked(loaded.localPunctuation.value);
    form->addRow(Q(texts::kLocalModelLabel.Pick(czech)), model_);
    form->addRow(QString(), punctuation_);
}

void OfflineSettingsSection::SetActive(bool active) {
    model_->setEnabled(active && !locked_);
    punctuation_->setEnabled(active);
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
