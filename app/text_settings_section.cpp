#include "app/text_settings_section.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextDocument>
#include <optional>
#include <string>
#include <vector>

#include "app/qt_text.h"
#include "app/texts.h"
#include "app/widgets.h"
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
        lines << Q(loadError.message);
    }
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

std::function<Error()> AddTextSettingsSection(QBoxLayout* box, bool czech) {
    const TextSettings saved = LoadTextSettings();

    auto* nbsp = new QCheckBox(Q(texts::kCzechNbsp.Pick(czech)));
    nbsp->setObjectName("CzechNbspCheck");
    nbsp->setChecked(saved.options.czechNonBreakingSpaces);

    auto* label = new QLabel(Q(texts::kReplacementsLabel.Pick(czech)));
    auto* edit = new QPlainTextEdit;
    edit->setObjectName("ReplacementsEdit");
    edit->setPlaceholderText(Q(texts::kReplacementsPlaceholder));
    edit->setTabChangesFocus(true);                 // Tab moves on, as in the other fields
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);  // line numbers in the report stay true
    edit->setMinimumHeight(60);  // three lines; it takes whatever room the dialog has left
    edit->setPlainText(Q(saved.replacementsText));
    edit->document()->setModified(false);
    label->setBuddy(edit);

    auto* problems = new QLabel;
    problems->setObjectName("ReplacementsProblems");
    problems->setTextFormat(Qt::PlainText);
    problems->setWordWrap(true);
    problems->setTextInteractionFlags(Qt::TextSelectableByMouse);
    showProblems(problems, saved.problems, saved.error, czech);
    QObject::connect(edit, &QPlainTextEdit::textChanged, problems, [edit, problems, czech] {
        showProblems(problems, ParseReplacements(typedText(edit)).problems, {}, czech);
    });

    box->addWidget(SectionHeading(Q(texts::kTextHeading.Pick(czech)), "TextHeading"));
    box->addWidget(nbsp);
    box->addWidget(label);
    box->addWidget(edit, 1);
    box->addWidget(problems);

    // Untouched, the list is left as it is: a file in another encoding is not turned into
    // replacement characters, and one that could not be read keeps no one from saving the rest.
    return [nbsp, edit] {
        std::optional<std::string> list;
        if (edit->document()->isModified()) {
            list = typedText(edit);
        }
        return SaveTextSettings(nbsp->isChecked(), list);
    };
}

}  // namespace parlova
