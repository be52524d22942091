// The main window, its language switch, the menu and the information dialogs.

#include "app/gui.h"

#include <QAction>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "app/app.h"
#include "app/delivery.h"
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
constexpr int kHelpBody = 300;

template <class W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLabel* centredLabel(const QString& text, const char* name) {
    auto* label = named(new QLabel(text), name);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

GUI::GUI() : check_(std::make_unique<ConnectionCheck>()), delivery_(std::make_unique<Delivery>()) {}

GUI::~GUI() {
    StopWorkers();
}

void GUI::BuildUI() {
    content_ = named(new QWidget(Window), "Content");
    auto* windowLayout = new QVBoxLayout(Window);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    windowLayout->addWidget(content_);

    bridge_ = new UiBridge(this, Window);
    bridge_->setObjectName(QStringLiteral("UiBridge"));
    levels_ = std::make_unique<LevelRelay>(bridge_);
    ChooseSavePath = [this] { return AskForRecordingPath(Window, State->IsCzech()); };

    // Header: picture at the left, the language switch and the menu at the right.
    SwitchLabel = named(new QLabel(QStringLiteral("Switch to")), "SwitchLabel");
    SwitchLabel->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    QPalette muted = SwitchLabel->palette();
    muted.setColor(QPalette::WindowText, theme::kMuted);
    SwitchLabel->setPalette(muted);
    LangToggle = named(new QPushButton(QStringLiteral("EN")), "LangToggle");
    QObject::connect(LangToggle, &QPushButton::clicked, [this] { ToggleLanguage(); });
    MenuBtn = named(new QPushButton(ThemeIcon(IconName::Menu), Q(texts::kMenu)), "MenuBtn");
    QObject::connect(MenuBtn, &QPushButton::clicked, [this] { ShowMainMenu(); });
    // Read from disk relative to the working directory, so that a picture in the source tree
    // shows when the app runs from build/. Anywhere else (an installed copy), or when that file
    // is no picture, the embedded application picture takes its place.
    auto* picture = named(new HeaderImage(QStringLiteral("../assets/icon.png"),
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
    Entry = named(new QPlainTextEdit, "Entry");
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
    VisualizerBar = named(new FilledRect(QColor(kBarGrey, kBarGrey, kBarGrey)), "VisualizerBar");
    VisualizerBar->resize(0, LevelMeter::kHeight);
    auto* track =
        named(new FilledRect(QColor(kMeterGrey, kMeterGrey, kMeterGrey)), "VisualizerTrack");
    track->setMinimumSize(0, LevelMeter::kHeight);
    VisualizerContainer = named(new LevelMeter(track, VisualizerBar), "VisualizerContainer");
    VisualizerContainer->hide();
    ListenBtn = named(new QPushButton(ThemeIcon(IconName::MediaRecord), QStringLiteral("Listen")),
                      "ListenBtn");
    ListenBtn->setIconSize(QSize(20, 20));
    ListenBtn->setMinimumHeight(46);
    QFont strong = ListenBtn->font();
    strong.setPixelSize(15);
    strong.setBold(true);
    ListenBtn->setFont(strong);
    QObject::connect(ListenBtn, &QPushButton::clicked, [this] { ToggleListening(); });
    SetImportance(ListenBtn, Importance::High);
    RetryBtn = named(new QPushButton, "RetryBtn");
    QObject::connect(RetryBtn, &QPushButton::clicked, [this] { RetryDictation(); });
    RetryBtn->hide();
    auto* bottom = new QVBoxLayout;
    bottom->setSpacing(kSpacing);
    bottom->addWidget(VisualizerContainer);
    bottom->addWidget(RetryBtn);
    bottom->addWidget(ListenBtn);

    // Under the text area, offered only beside an error that a setting fixes.
    SettingsBtn = named(new QPushButton(Q(texts::kSettings.Pick(State->IsCzech()))), "SettingsBtn");
    QObject::connect(SettingsBtn, &QPushButton::clicked, [this] { ShowSettingsDialog(); });
    SettingsBtn->hide();

    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kSpacing + 2);
    layout->addLayout(header);
    layout->addWidget(Entry, 1);
    layout->addWidget(SettingsBtn, 0, Qt::AlignLeading);
    layout->addLayout(bottom);

    UpdateLanguageUI();
}

void GUI::UpdateLanguageUI() {
    const bool czech = State->IsCzech();
    SwitchLabel->setText(Q(texts::kSwitchLabel.Pick(czech)));
    LangToggle->setText(Q(texts::kLangToggle.Pick(czech)));
    ListenBtn->setText(State->IsListening ? Q(texts::kStop) : Q(texts::kListen.Pick(czech)));
    RetryBtn->setText(Q(texts::kRetry.Pick(czech)));
    // While listening the listening prompt stays in the language it began in.
    if (!State->IsListening) {
        ShowPrompt(Entry, Q(texts::kIdlePrompt.Pick(czech)));
    }
    if (Cue != nullptr) {
        Cue->Refresh();
    }
}

void GUI::ToggleLanguage() {
    State->Language.Store(State->IsCzech() ? kEnglish : kCzech);
    UpdateLanguageUI();
}

void GUI::ShowMainMenu() {
    const bool czech = State->IsCzech();
    // Built anew at each opening, in the language of that moment, and gone once closed.
    auto* menu = named(new QMenu(Q(texts::kMenu), Window), "MainMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(Q(texts::kAbout.Pick(czech)), [this] { ShowAboutDialog(); });
    menu->addAction(Q(texts::kHelp.Pick(czech)), [this] { ShowHelpDialog(); });
    QAction* save =
        menu->addAction(Q(texts::kSaveRecording.Pick(czech)), [this] { SaveRecording(); });
    save->setObjectName(QStringLiteral("SaveRecordingAction"));
    save->setEnabled(listening_ && listening_->HasRecording());
    menu->addAction(Q(texts::kHistory.Pick(czech)), [this] { ShowHistoryDialog(); });
    menu->addAction(Q(texts::kSettings.Pick(czech)), [this] { ShowSettingsDialog(); });
    menu->addAction(Q(texts::kQuit.Pick(czech)), [] { QuitApp(); });
    // Under the menu button's bottom-left corner, pulled back inside the window where it would
    // cross the window's right or bottom edge.
    const QSize size = menu->sizeHint();
    QPoint pos = MenuBtn->mapTo(Window, QPoint(0, MenuBtn->height()));
    pos.setX(std::max(0, std::min(pos.x(), Window->width() - size.width())));
    pos.setY(std::max(0, std::min(pos.y(), Window->height() - size.height())));
    menu->popup(Window->mapToGlobal(pos));
}

void GUI::ShowAboutDialog() {
    auto* dialog = named(new QFrame, "Dialog");
    auto* box = new QVBoxLayout(dialog);
    box->setContentsMargins(28, 22, 28, 20);
    box->setSpacing(8);

    auto* link = named(new QPushButton(Q(texts::kSiteText)), "AboutLink");
    link->setCursor(Qt::PointingHandCursor);
    link->setFlat(true);
    QFont underlined = link->font();
    underlined.setUnderline(true);
    link->setFont(underlined);
    QPalette linkColours = link->palette();
    linkColours.setColor(QPalette::ButtonText, link->palette().color(QPalette::Link));
    link->setPalette(linkColours);
    link->setToolTip(Q(texts::kSiteUrl));
    QObject::connect(link, &QPushButton::clicked,
                     [] { QDesktopServices::openUrl(QUrl(Q(texts::kSiteUrl))); });
    auto* close = named(new QPushButton(Q(texts::kClose)), "CloseBtn");

    box->addWidget(DialogTitle(texts::kDialogTitle));
    box->addWidget(centredLabel(Q(texts::kVersionLabel) + Q(version::kShown), "AboutVersion"));
    box->addWidget(centredLabel(Q(texts::kRights), "AboutRights"));
    box->addWidget(link, 0, Qt::AlignHCenter);
    box->addSpacing(6);
    box->addStretch(1);
    box->addWidget(close);
    dialog->setMinimumWidth(260);

    ShowModal(Window, content_, dialog, close);
}

void GUI::ShowHelpDialog() {
    const bool czech = State->IsCzech();
    auto* dialog = named(new QFrame, "Dialog");
    auto* frameLayout = new QVBoxLayout(dialog);
    frameLayout->setContentsMargins(0, 0, 0, 0);

    // The body is 300 x 300 whatever the text; the text wraps within that width.
    auto* body = new QWidget;
    body->setFixedSize(kHelpBody, kHelpBody);
    frameLayout->addWidget(body);
    auto* box = new QVBoxLayout(body);
    box->setContentsMargins(18, 16, 18, 16);
    box->setSpacing(8);

    auto* help = named(new QLabel(Q(texts::kHelpText.Pick(czech))), "HelpText");
    help->setTextFormat(Qt::PlainText);
    help->setWordWrap(true);
    help->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    auto* close = named(new QPushButton(Q(texts::kClose)), "CloseBtn");

    box->addWidget(DialogTitle(texts::kDialogTitle));
    box->addWidget(help);
    box->addStretch(1);
    box->addWidget(close);

    ShowModal(Window, content_, dialog, close);
}

void GUI::ShowMessageDialog(const QString& text) {
    auto* dialog = named(new QFrame, "Dialog");
    auto* box = new QVBoxLayout(dialog);
    box->setContentsMargins(24, 20, 24, 18);
    box->setSpacing(10);
    auto* message = named(new QLabel(text), "MessageText");
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    auto* close = named(new QPushButton(Q(texts::kClose)), "CloseBtn");
    box->addWidget(DialogTitle(texts::kDialogTitle));
    box->addWidget(message);
    box->addWidget(close);
    dialog->setMinimumWidth(300);
    ShowModal(Window, content_, dialog, close);
}

}  // namespace parlova
