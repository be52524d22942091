#include "app/info_dialogs.h"

#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/qt_text.h"
#include "app/texts.h"
#include "app/widgets.h"
#include "common/version.h"

namespace parlova {

namespace {

constexpr int kHelpBody = 300;

QLabel* centredLabel(const QString& text, const char* name) {
    auto* label = Named(new QLabel(text), name);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

void ShowAboutBox(QWidget* window, QWidget* content) {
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

    box->addWidget(DialogTitle(texts::kDialogTitle));
    box->addWidget(centredLabel(Q(texts::kVersionLabel) + Q(version::kShown), "AboutVersion"));
    box->addWidget(centredLabel(Q(texts::kRights), "AboutRights"));
    box->addWidget(link, 0, Qt::AlignHCenter);
    box->addSpacing(6);
    box->addStretch(1);
    box->addWidget(close);
    dialog->setMinimumWidth(260);

    ShowModal(window, content, dialog, close);
}

void ShowHelpBox(QWidget* window, QWidget* content, bool czech) {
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

    box->addWidget(DialogTitle(texts::kDialogTitle));
    box->addWidget(help);
    box->addStretch(1);
    box->addWidget(close);

    ShowModal(window, content, dialog, close);
}

void ShowMessageBox(QWidget* window, QWidget* content, const QString& text) {
    auto* dialog = Named(new QFrame, "Dialog");
    auto* box = new QVBoxLayout(dialog);
    box->setContentsMargins(24, 20, 24, 18);
    box->setSpacing(10);
    auto* message = Named(new QLabel(text), "MessageText");
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    auto* close = Named(new QPushButton(Q(texts::kClose)), "CloseBtn");
    box->addWidget(DialogTitle(texts::kDialogTitle));
    box->addWidget(message);
    box->addWidget(close);
    dialog->setMinimumWidth(300);
    ShowModal(window, content, dialog, close);
}

}  // namespace parlova
