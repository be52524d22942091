#pragma once

#include <QObject>
#include <QString>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QFormLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace parlova {

class MainWindow;
struct LocalModel;
struct Settings;
enum class SettingKey;

// The Settings dialog's rows for the recogniser built into Parlova: which model it uses (the
// catalogue's, each with its size and a word on speed, the recommended one marked, or a file of
// the user's own chosen with a file dialog), whether that model is here yet, with a button that
// fetches it (the window's one download, watched from here, so that its progress shows in both
// places), and whether the model writes its own punctuation. The rows join the dialog's form;
// they are off while another service is chosen.
class OfflineSettingsSection : public QObject {
public:
    OfflineSettingsSection(MainWindow& window, const Settings& loaded, bool czech,
                           QFormLayout* form, QWidget* dialog);

    // Whether the rows apply: the built-in recogniser is the chosen service.
    void SetActive(bool active);
    void Fill(Settings& settings) const;
    QWidget* Field(SettingKey key) const;

private:
    void chooseFile();
    // Takes the file the user chose, if it is a model; says why not otherwise.
    void fileChosen(const QString& path);
    // Whether the chosen model is here, and the button that fetches it, as things stand.
    void showState();
    // The catalogue's model the combo box shows; null for a file of the user's own.
    const LocalModel* shownModel() const;

    MainWindow& window_;
    bool czech_;
    QComboBox* model_ = nullptr;
    QPushButton* chooseBtn_ = nullptr;
    QFileDialog* fileDialog_ = nullptr;
    QLabel* state_ = nullptr;
    QPushButton* downloadBtn_ = nullptr;
    QWidget* progressRow_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* progress_ = nullptr;
    QPushButton* stopBtn_ = nullptr;
    QCheckBox* punctuation_ = nullptr;
    bool locked_ = false;  // the environment names the model
    bool active_ = false;
    QString failure_;  // how the last download from here ended, if it failed
};

}  // namespace parlova
