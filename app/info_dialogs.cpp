#include "app/info_dialogs.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/dialog_window.h"
#include "app/qt_text.h"
#include "app/texts.h"
#include "app/widgets.h"
#include "common/version.h"

namespace parlova {

namespace {

constexpr int kHelpWidth = 400;

QLabel* centredLabel(const QString& text, const char* name) {
    auto* label = Named(new QLabel(text), name);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Shows `body` with its one button, Close, which Enter and Escape both press.
void showWithClose(QWidget* window, QFrame* body, bool czech, QSize preferred = {}) {
    auto* close = Named(new QPushButton(Q(texts::kClose.Pick(czech))), "CloseBtn");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* dialog = new DialogWindow(window, Q(texts::kDialogTitle), body, buttons, close, close);
    dialog->Open(nullptr, preferred);
}

}  // namespace

void ShowAboutBox(QWidget* window, bool czech) {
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

    box->addWidget(DialogTitle(texts::kDialogTitle));
    box->addWidget(
        centredLabel(Q(texts::kVersionLabel.Pick(czech)) + Q(version::kShown), "AboutVersion"));
    box->addWidget(centredLabel(Q(texts::kRights.Pick(czech)), "AboutRights"));
    box->addWidget(link, 0, Qt::AlignHCenter);
    box->addSpacing(6);
    box->addStretch(1);
    dialog->setMinimumWidth(260);
    showWithClose(window, dialog, czech);
}

void ShowHelpBox(QWidget* window, bool czech) {
    // A column wide enough for comfortable lines where the screen has room; its height is the
    // text's, and the dialog scrolls whatever does not fit the screen.
    auto* dialog = Named(new QFrame, "Dialog");
    auto* box = new QVBoxLayout(dialog);
    box->setContentsMargins(18, 16, 18, 16);
    box->setSpacing(8);

    auto* help = Named(new QLabel(Q(texts::kHelpText.Pick(czech))), "HelpText");
    help->setTextFormat(Qt::PlainText);
    help->setWordWrap(true);
    help->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    help->setTextInteractionFlags(Qt::TextSelectableByMouse);

    box->addWidget(DialogTitle(texts::kDialogTitle));
    box->addWidget(help);
    box->addStretch(1);
    showWithClose(window, dialog, czech, QSize(kHelpWidth, 0));
}

void ShowMessageBox(QWidget* window, const QString& text, bool czech) {
    auto* dialog = Named(new QFrame, "Dialog");
    auto* box = new QVBoxLayout(dialog);
    box->setContentsMargins(24, 20, 24, 18);
    box->setSpacing(10);
    auto* message = Named(new QLabel(text), "MessageText");
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    box->addWidget(DialogTitle(texts::kDialogTitle));
    box->addWidget(message);
    dialog->setMinimumWidth(300);
    showWithClose(window, dialog, czech);
}

}  // namespace parlova
