// The main window: its widgets, its language switch and the menu. The listening cycle as the
// window shows it is in listening_view.cpp.

#include "app/main_window.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTranslator>
#include <QVBoxLayout>
#include <algorithm>

#include "app/app.h"
#include "app/app_settings.h"
#include "app/connection_check.h"
#include "app/delivery.h"
#include "app/dialog_window.h"
#include "app/error_texts.h"
#include "app/history_dialog.h"
#include "app/info_dialogs.h"
#include "app/qt_text.h"
#include "app/settings_dialog.h"
#include "app/status_cue.h"
#include "app/texts.h"
#include "app/theme.h"
#include "app/ui_bridge.h"
#include "app/widgets.h"
#include "dictation/dictation.h"

namespace parlova {

namespace {

constexpr int kSpacing = 10;  // between neighbouring items
constexpr int kPadding = 14;  // around the window's content
constexpr int kMeterGrey = 50;
constexpr int kBarGrey = 100;

// Qt's own dialog: it looks the same everywhere and works on the offscreen platform.
QString askForRecordingPath(QWidget* parent, bool czech) {
    return QFileDialog::getSaveFileName(
        parent, Q(texts::kSaveRecordingTitle.Pick(czech)),
        QDir::home().filePath(Q(texts::kRecordingFileName.Pick(czech))),
        Q(texts::kWavFilter.Pick(czech)), nullptr, QFileDialog::DontUseNativeDialog);
}

}  // namespace

MainWindow::MainWindow(AudioSource* source, AppSettings& settings, Desktop* desktop,
                       History* history)
    : source_(source),
      settings_(settings),
      desktop_(desktop),
      history_(history),
      delivery_(std::make_unique<Delivery>()) {
    setObjectName(QStringLiteral("Window"));
    bridge_ = new UiBridge(this);
    levels_ = std::make_unique<LevelRelay>(bridge_);
    check_ = Named(new ConnectionCheck(this), "ConnectionCheck");
    chooseSavePath_ = [this] { return askForRecordingPath(this, state_.IsCzech()); };
    // A click on the tray icon is the Listen button's: its text stays in the window and on the
    // clipboard, never typed where the focus happens to be.
    StatusCue::Hooks hooks;
    hooks.toggle = [this] { ToggleListening(); };
    hooks.czech = [this] { return state_.IsCzech(); };
    cue_ = std::make_unique<StatusCue>(this, std::move(hooks));
    BuildUI();
}

MainWindow::~MainWindow() {
    StopWorkers();
    if (qtCzechInstalled_) {
        QCoreApplication::removeTranslator(qtCzech_.get());
    }
}

void MainWindow::BuildUI() {
    content_ = Named(new QWidget(this), "Content");
    auto* windowLayout = new QVBoxLayout(this);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    windowLayout->addWidget(content_);

    // Header: picture at the left, the language switch and the menu at the right.
    SwitchLabel = Named(new QLabel(QStringLiteral("Switch to")), "SwitchLabel");
    SwitchLabel->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    QPalette muted = SwitchLabel->palette();
    muted.setColor(QPalette::WindowText, theme::kMuted);
    SwitchLabel->setPalette(muted);
    LangToggle = Named(new QPushButton(QStringLiteral("EN")), "LangToggle");
    connect(LangToggle, &QPushButton::clicked, this, [this] { ToggleLanguage(); });
    MenuBtn = Named(new QPushButton(ThemeIcon(IconName::Menu), Q(texts::kMenu)), "MenuBtn");
    connect(MenuBtn, &QPushButton::clicked, this, [this] { ShowMainMenu(); });
    // Read from disk relative to the working directory, so that a picture in the source tree
    // shows when the app runs from build/. Anywhere else (an installed copy), or when that file
    // is no picture, the embedded application picture takes its place.
    auto* picture = Named(new HeaderImage(QStringLiteral("../assets/icon.png"),
                                          QStringLiteral(":/Icon.png"), QSize(36, 36)),
                          "HeaderImage");
    auto* header = new QHBoxLayout;
    header->setSpacing(kSpacing);
    header->addWidget(picture);
    header->addStretch(1);
    header->addWidget(SwitchLabel);
    header->addWidget(LangToggle);
    header->addWidget(MenuBtn);

    // Centre: the text area that receives transcripts.
    Entry = Named(new QPlainTextEdit, "Entry");
    GuardTextLayout(Entry);
    QFont regular = Entry->font();
    regular.setBold(false);
    regular.setItalic(false);
    regular.setStyleHint(QFont::SansSerif);
    regular.setPixelSize(16);
    Entry->setFont(regular);
    // The style draws the rounded panel behind the text; the viewport stays transparent so
    // its square corners do not show.
    Entry->viewport()->setAutoFillBackground(false);
    Entry->document()->setDocumentMargin(10);
    // Break at spaces; only a word longer than the whole line is broken inside, so there is
    // never a horizontal scroll.
    Entry->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Entry->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Entry->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Entry->setPlaceholderText(QStringLiteral("Press Listen and start speaking..."));

    // Bottom: the level meter over the Listen button.
    VisualizerBar = Named(new FilledRect(QColor(kBarGrey, kBarGrey, kBarGrey)), "VisualizerBar");
    VisualizerBar->resize(0, LevelMeter::kHeight);
    auto* track =
        Named(new FilledRect(QColor(kMeterGrey, kMeterGrey, kMeterGrey)), "VisualizerTrack");
    track->setMinimumSize(0, LevelMeter::kHeight);
    VisualizerContainer = Named(new LevelMeter(track, VisualizerBar), "VisualizerContainer");
    VisualizerContainer->hide();
    ListenBtn = Named(new QPushButton(ThemeIcon(IconName::MediaRecord), QStringLiteral("Listen")),
                      "ListenBtn");
    ListenBtn->setIconSize(QSize(20, 20));
    ListenBtn->setMinimumHeight(46);
    QFont strong = ListenBtn->font();
    strong.setPixelSize(15);
    strong.setBold(true);
    ListenBtn->setFont(strong);
    connect(ListenBtn, &QPushButton::clicked, this, [this] { ToggleListening(); });
    SetImportance(ListenBtn, Importance::High);
    RetryBtn = Named(new QPushButton, "RetryBtn");
    connect(RetryBtn, &QPushButton::clicked, this, [this] { RetryDictation(); });
    RetryBtn->hide();
    auto* bottom = new QVBoxLayout;
    bottom->setSpacing(kSpacing);
    bottom->addWidget(VisualizerContainer);
    bottom->addWidget(RetryBtn);
    bottom->addWidget(ListenBtn);

    // Under the text area, offered only beside an error that a setting fixes.
    SettingsBtn = Named(new QPushButton(Q(texts::kSettings.Pick(state_.IsCzech()))), "SettingsBtn");
    connect(SettingsBtn, &QPushButton::clicked, this, [this] { ShowSettingsDialog(); });
    SettingsBtn->hide();
    DetailsBtn = Named(new QPushButton, "DetailsBtn");
    DetailsBtn->setCheckable(true);
    connect(DetailsBtn, &QPushButton::toggled, this, [this](bool on) { showDetails(on); });
    DetailsBtn->hide();
    auto* besideError = new QHBoxLayout;
    besideError->setSpacing(kSpacing);
    besideError->addWidget(DetailsBtn);
    besideError->addWidget(SettingsBtn);
    besideError->addStretch(1);

    // The keyboard: Enter presses the focused button as Space does, Tab leaves the text area
    // (a tab character is no part of a dictation), and the window opens with the focus on
    // Listen, so Space starts a dictation at once.
    for (QPushButton* button :
         {LangToggle, MenuBtn, RetryBtn, DetailsBtn, SettingsBtn, ListenBtn}) {
        button->setAutoDefault(true);
    }
    Entry->setTabChangesFocus(true);
    picture->setAccessibleName(Q(texts::kPictureName));

    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kSpacing + 2);
    layout->addLayout(header);
    layout->addWidget(Entry, 1);
    layout->addLayout(besideError);
    buildModelOffer(besideError, layout);
    layout->addLayout(bottom);
    setTabOrder(LangToggle, MenuBtn);
    setTabOrder(MenuBtn, Entry);
    setTabOrder(Entry, DetailsBtn);
    setTabOrder(DetailsBtn, SettingsBtn);
    setTabOrder(SettingsBtn, DownloadBtn);
    setTabOrder(DownloadBtn, CancelDownloadBtn);
    setTabOrder(CancelDownloadBtn, RetryBtn);
    setTabOrder(RetryBtn, ListenBtn);
    ListenBtn->setFocus(Qt::OtherFocusReason);

    UpdateLanguageUI();
}

void MainWindow::UpdateLanguageUI() {
    const bool czech = state_.IsCzech();
    if (!qtCzech_) {
        // Debian's qt6-translations-l10n; without it Qt's own texts stay English.
        qtCzech_ = std::make_unique<QTranslator>();
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        if (!qtCzech_->load(QStringLiteral("qtbase_cs"), folder) &&
            !qtCzech_->load(QStringLiteral("qt_cs"), folder)) {
            qtCzech_.reset(new QTranslator);  // empty: Qt's texts stay English
        }
    }
    if (czech != qtCzechInstalled_ && !qtCzech_->isEmpty()) {
        qtCzechInstalled_ = czech ? QCoreApplication::installTranslator(qtCzech_.get())
                                  : !QCoreApplication::removeTranslator(qtCzech_.get());
    }
    SwitchLabel->setText(Q(texts::kSwitchLabel.Pick(czech)));
    LangToggle->setText(Q(texts::kLangToggle.Pick(czech)));
    ListenBtn->setText(state_.IsListening ? Q(texts::kStop) : Q(texts::kListen.Pick(czech)));
    RetryBtn->setText(Q(texts::kRetry.Pick(czech)));
    DetailsBtn->setText(Q(texts::kDetails.Pick(czech)));
    Entry->setAccessibleName(Q(texts::kEntryName.Pick(czech)));
    VisualizerContainer->setAccessibleName(Q(texts::kMeterName.Pick(czech)));
    // While listening the listening prompt stays in the language it began in.
    if (!state_.IsListening) {
        ShowPrompt(Entry, Q(texts::kIdlePrompt.Pick(czech)));
    }
    cue_->Refresh();
}

void MainWindow::ToggleLanguage() {
    state_.Language.Store(state_.IsCzech() ? kEnglish : kCzech);
    UpdateLanguageUI();
}

void MainWindow::ShowMainMenu() {
    const bool czech = state_.IsCzech();
    // Built anew at each opening, in the language of that moment, and gone once closed.
    auto* menu = Named(new QMenu(Plain(texts::kMenu), this), "MainMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(Q(texts::kAbout.Pick(czech)), [this] { ShowAboutDialog(); });
    menu->addAction(Q(texts::kHelp.Pick(czech)), [this] { ShowHelpDialog(); });
    menu->addSeparator();
    QAction* save =
        menu->addAction(Q(texts::kSaveRecording.Pick(czech)), [this] { SaveRecording(); });
    save->setObjectName(QStringLiteral("SaveRecordingAction"));
    save->setEnabled(listening_ && listening_->HasRecording());
    menu->addAction(Q(texts::kHistory.Pick(czech)), [this] { ShowHistoryDialog(); });
    menu->addSeparator();
    menu->addAction(Q(texts::kSettings.Pick(czech)), [this] { ShowSettingsDialog(); });
    menu->addSeparator();
    menu->addAction(Q(texts::kQuit.Pick(czech)), [] { QuitApp(); });
    // Under the menu button's bottom-left corner, pulled left where it would cross the window's
    // right edge. In a window too short for it, it reaches below the window; where the screen
    // has no room below either, it opens above the button. It never covers its button.
    const QSize size = menu->sizeHint();
    const QRect button(MenuBtn->mapTo(this, QPoint(0, 0)), MenuBtn->size());
    QPoint pos(std::max(0, std::min(button.left(), width() - size.width())), button.bottom() + 1);
    const QRect room = RoomOnScreen(this);
    if (mapToGlobal(pos).y() + size.height() > room.bottom() + 1) {
        pos.setY(button.top() - size.height());
    }
    menu->popup(mapToGlobal(pos));
}

void MainWindow::ShowAboutDialog() {
    ShowAboutBox(this, state_.IsCzech());
}

void MainWindow::ShowHelpDialog() {
    ShowHelpBox(this, state_.IsCzech());
}

void MainWindow::ShowMessageDialog(const QString& text) {
    ShowMessageBox(this, text, state_.IsCzech());
}

void MainWindow::ShowHistoryDialog() {
    HistoryDialog::Show(this, history_, HistoryProblem(), state_.IsCzech());
}

void MainWindow::ShowSettingsDialog() {
    // Opened with the key still on its way from the keyring, the dialog would show none, and
    // Save would remove it: it opens once the key is known, which is at once but for the first
    // moment after start-up.
    if (!settings_.KeysKnown()) {
        settings_.WhenKeysKnown(this, [this] { ShowSettingsDialog(); });
        return;
    }
    SettingsDialog::Show(*this, settings_, *check_);
}

}  // namespace parlova
