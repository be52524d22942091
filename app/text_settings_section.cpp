#include "app/text_settings_section.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextDocument>
#include <string>
#include <vector>

#include "app/qt_text.h"
#include "app/texts.h"
#include "app/widgets.h"
#include "config/settings.h"
#include "text/text_settings.h"

namespace parlova {

namespace {

// More than this would push the dialog's buttons off the window; the rest are counted.
constexpr size_t kShownProblems = 5;

QString describe(const ReplacementProblem& p, bool czech) {
    const texts::Pair* text = &texts::kLineNoArrow;
    switch (p.kind) {
        case ReplacementProblemKind::NoArrow:
            break;
        case ReplacementProblemKind::EmptyHeard:
            text = &texts::kLineNoHeard;
            break;
        case ReplacementProblemKind::EmptyWritten:
            text = &texts::kLineNoWritten;
            break;
        case ReplacementProblemKind::NotUtf8:
            text = &texts::kLineNotUtf8;
            break;
        case ReplacementProblemKind::Duplicate:
            return Q(texts::kLineDuplicate.Pick(czech))
                .arg(QString::number(p.line), QString::number(p.earlierLine));
    }
    return Q(text->Pick(czech)).arg(p.line);
}

void showProblems(QLabel* label, const std::vector<ReplacementProblem>& problems,
                  const Error& loadError, bool czech) {
    QStringList lines;
    if (loadError) {
        // Said in the dialog's language; the library's words are the tooltip.
        lines << Q(texts::kWordsUnreadable.Pick(czech));
    }
    label->setToolTip(loadError ? Q(loadError.message) : QString());
    for (size_t i = 0; i < problems.size() && i < kShownProblems; ++i) {
        lines << describe(problems[i], czech);
    }
    if (problems.size() > kShownProblems) {
        lines << Q(texts::kLinesMore.Pick(czech)).arg(problems.size() - kShownProblems);
    }
    if (!problems.empty()) {
        lines << Q(texts::kLinesSkipped.Pick(czech));
    }
    label->setText(lines.join('\n'));
    label->setVisible(!lines.isEmpty());
}

// The editor's text as typed. toPlainText would turn a no-break space, which a written form may
// well hold ("Černá\u00A0Hora"), into a plain one.
std::string typedText(const QPlainTextEdit* edit) {
    QString text = edit->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, '\n').replace(QChar::LineSeparator, '\n');
    return text.toStdString();
}

}  // namespace

TextSettingsSection::TextSettingsSection(const Settings& loaded, bool czech, QBoxLayout* box,
                                         QWidget* dialog)
    : QObject(dialog), czech_(czech) {
    const TextSettings saved = TextSettingsFrom(loaded);

    nbsp_ = Named(new QCheckBox(Q(texts::kCzechNbsp.Pick(czech))), "CzechNbspCheck");
    nbsp_->setChecked(saved.options.czechNonBreakingSpaces);

    auto* label = new QLabel(Q(texts::kReplacementsLabel.Pick(czech)));
    words_ = Named(new QPlainTextEdit, "ReplacementsEdit");
    words_->setPlaceholderText(Q(texts::kReplacementsPlaceholder));
    words_->setTabChangesFocus(true);                 // Tab moves on, as in the other fields
    words_->setLineWrapMode(QPlainTextEdit::NoWrap);  // line numbers in the report stay true
    words_->setMinimumHeight(60);  // three lines; it takes whatever room the dialog has left
    words_->setPlainText(Q(saved.replacementsText));
    words_->document()->setModified(false);
    label->setBuddy(words_);

    problems_ = Named(new QLabel, "ReplacementsProblems");
    problems_->setTextFormat(Qt::PlainText);
    problems_->setWordWrap(true);
    problems_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    showProblems(problems_, saved.problems, saved.error, czech);
    connect(words_, &QPlainTextEdit::textChanged, this, [this] {
        showProblems(problems_, ParseReplacements(typedText(words_)).problems, {}, czech_);
    });

    box->addWidget(SectionHeading(Q(texts::kTextHeading.Pick(czech)), "TextHeading"));
    box->addWidget(nbsp_);
    box->addWidget(label);
    box->addWidget(words_, 1);
    box->addWidget(problems_);
}

void TextSettingsSection::Fill(Settings& settings) const {
    settings.czechNbsp.value = nbsp_->isChecked();
    if (words_->document()->isModified()) {
        settings.replacements.value = typedText(words_);
    }
}

QWidget* TextSettingsSection::Field(SettingKey key) const {
    switch (key) {
        case SettingKey::CzechNbsp:
            return nbsp_;
        case SettingKey::Replacements:
            return words_;
        default:
            return nullptr;
    }
}

}  // namespace parlova
