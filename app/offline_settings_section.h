#pragma once

#include <QObject>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QWidget;

namespace parlova {

struct Settings;
enum class SettingKey;

// The Settings dialog's rows for the recogniser built into Parlova: which model it uses (the
// catalogue's, each with its size and a word on speed, the recommended one marked, or a file
// the user named in parlova.conf), and whether the model writes its own punctuation. The rows
// join the dialog's form; they are off while another service is chosen.
class OfflineSettingsSection : public QObject {
public:
    OfflineSettingsSection(const Settings& loaded, bool czech, QFormLayout* form, QWidget* dialog);

    // Whether the rows apply: the built-in recogniser is the chosen service.
    void SetActive(bool active);
    void Fill(Settings& settings) const;
    QWidget* Field(SettingKey key) const;

private:
    QComboBox* model_ = nullptr;
    QCheckBox* punctuation_ = nullptr;
    bool locked_ = false;  // the environment names the model
};

}  // namespace parlova
