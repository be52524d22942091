// The main window, its language switch, the menu and the information dialogs.

#include "app/gui.h"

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

#include "app/app.h"
#include "app/delivery.h"
#include "app/dictations.h"
#include "app/texts.h"
#include "app/theme.h"
#include "app/widgets.h"

namespace parlova {

namespace {

QString Q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

constexpr int kSpacing = 10;  // between neighbouring items
constexpr int kPadding = 14;  // around the window's content
constexpr int kMeterGrey = 50;
constexpr int kBarGrey = 100;
constexpr int kHelpBody = 300;

template <class W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLabel* DialogTitle() {
    return DialogHeading(Q(texts::kDialogTitle));
}

QLabel* CentredLabel(const char* text, const char* name) {
    auto* label = Named(new QLabel(Q(text)), name);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

GUI::GUI() : dictations_(std::make_unique<Dictations>()), delivery_(std::make_unique<Delivery>()) {}

GUI::~GUI() {
    StopWorkers();
}

void GUI::BuildUI() {
    content_ = Named(new QWidget(Window), "Content");
    auto* windowLayout = new QVBoxLayout(Window);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    windowLayout->addWidget(content_);

    auto* bridge = new UiBridge(this, Window);
    bridge->setObjectName(QStringLiteral("UiBridge"));
    dictations_->SetBridge(bridge);

    // Header: picture at the left, the language switch and the menu at the right.
    SwitchLabel = Named(new QLabel(QStringLiteral("Switch to")), "SwitchLabel");
    SwitchLabel->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    QPalette muted = SwitchLabel->palette();
    muted.setColor(QPalette::WindowText, theme::kMuted);
    SwitchLabel->setPalette(muted);
    LangToggle = Named(new QPushButton(QStringLiteral("EN")), "LangToggle");
    QObject::connect(LangToggle, &QPushButton::clicked, [this] { ToggleLanguage(); });
    MenuBtn = Named(new QPushButton(ThemeIcon(IconName::Menu), Q(texts::kMenu)), "MenuBtn");
    QObject::connect(MenuBtn, &QPushButton::clicked, [this] { ShowMainMenu(); });
    // Read from disk relative to the working directory, not from the resources: an installed
    // copy started elsewhere simply shows an empty place.
    auto* picture =
        Named(new HeaderImage(QStringLiteral("../assets/icon.png"), QSize(36, 36)), "HeaderImage");
    auto* header = new QHBoxLayout;
    header->setSpacing(kSpacing);
    header->addWidget(picture);
    header->addStretch(1);
    header->addWidget(SwitchLabel);
    header->addWidget(LangToggle);
    header->addWidget(MenuBtn);

    // Centre: the text area that receives transcripts.
    Entry = Named(new QPlainTextEdit, "Entry");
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
    QObject::connect(ListenBtn, &QPushButton::clicked, [this] { ToggleListening(); });
    SetImportance(ListenBtn, Importance::High);
    auto* bottom = new QVBoxLayout;
    bottom->setSpacing(kSpacing);
    bottom->addWidget(VisualizerContainer);
    bottom->addWidget(ListenBtn);

    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kSpacing + 2);
    layout->addLayout(header);
    layout->addWidget(Entry, 1);
    layout->addLayout(bottom);

    UpdateLanguageUI();
}

void GUI::UpdateLanguageUI() {
    const bool czech = State->IsCzech();
    SwitchLabel->setText(Q(texts::kSwitchLabel.Pick(czech)));
    LangToggle->setText(Q(texts::kLangToggle.Pick(czech)));
    ListenBtn->setText(State->IsListening ? Q(texts::kStop) : Q(texts::kListen.Pick(czech)));
    // While listening the listening prompt stays in the language it began in.
    if (!State->IsListening) {
        Entry->setPlaceholderText(Q(texts::kIdlePrompt.Pick(czech)));
    }
}

void GUI::ToggleLanguage() {
    State->Language.Store(State->IsCzech() ? kEnglish : kCzech);
    UpdateLanguageUI();
}

void GUI::ShowMainMenu() {
    const bool czech = State->IsCzech();
    // Built anew at each opening, in the language of that moment, and gone once closed.
    auto* menu = Named(new QMenu(Q(texts::kMenu), Window), "MainMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(Q(texts::kAbout.Pick(czech)), [this] { ShowAboutDialog(); });
    menu->addAction(Q(texts::kHelp.Pick(czech)), [this] { ShowHelpDialog(); });
    menu->addAction(Q(texts::kHistory.Pick(czech)), [this] { ShowHistoryDialog(); });
    menu->addAction(Q(texts::kQuit.Pick(czech)), [] { QuitApp(); });
    menu->popup(MenuBtn->mapToGlobal(QPoint(0, MenuBtn->height())));
}

void GUI::ShowAboutDialog() {
    auto* dialog = Named(new QFrame, "Dialog");
    auto* box = new QVBoxLayout(dialog);
    box->setContentsMargins(28, 22, 28, 20);
    box->setSpacing(8);

    auto* link = Named(new QPushButton(Q(texts::kSiteText)), "AboutLink");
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
    auto* close = Named(new QPushButton(Q(texts::kClose)), "CloseBtn");

    box->addWidget(DialogTitle());
    box->addWidget(CentredLabel(texts::kVersion, "AboutVersion"));
    box->addWidget(CentredLabel(texts::kRights, "AboutRights"));
    box->addWidget(link, 0, Qt::AlignHCenter);
    box->addSpacing(6);
    box->addStretch(1);
    box->addWidget(close);
    dialog->setMinimumWidth(260);

    ShowModal(Window, content_, dialog, close);
}

void GUI::ShowHelpDialog() {
    const bool czech = State->IsCzech();
    auto* dialog = Named(new QFrame, "Dialog");
    auto* frameLayout = new QVBoxLayout(dialog);
    frameLayout->setContentsMargins(0, 0, 0, 0);

    // The body is 300 x 300 whatever the text; the text wraps within that width.
    auto* body = new QWidget;
    body->setFixedSize(kHelpBody, kHelpBody);
    frameLayout->addWidget(body);
    auto* box = new QVBoxLayout(body);
    box->setContentsMargins(18, 16, 18, 16);
    box->setSpacing(8);

    auto* help = Named(new QLabel(Q(texts::kHelpText.Pick(czech))), "HelpText");
    help->setTextFormat(Qt::PlainText);
    help->setWordWrap(true);
    help->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    auto* close = Named(new QPushButton(Q(texts::kClose)), "CloseBtn");

    box->addWidget(DialogTitle());
    box->addWidget(help);
    box->addStretch(1);
    box->addWidget(close);

    ShowModal(Window, content_, dialog, close);
}

}  // namespace parlova
