#include "app/widgets.h"

#include <QBuffer>
#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/qt_text.h"
#include "app/theme.h"

namespace parlova {

QImage ReadPng(const QString& path) {
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

namespace {

// Turns off warnings while it lives. The image plugins report a broken file on standard error
// (libpng and libjpeg both do); here a broken file only means the fallback picture is shown.
class QuietImageWarnings {
public:
    QuietImageWarnings() { previous_ = QLoggingCategory::installFilter(&quiet); }
    ~QuietImageWarnings() { QLoggingCategory::installFilter(previous_); }
    QuietImageWarnings(const QuietImageWarnings&) = delete;
    QuietImageWarnings& operator=(const QuietImageWarnings&) = delete;

private:
    static void quiet(QLoggingCategory* category) {
        category->setEnabled(QtWarningMsg, false);
        category->setEnabled(QtCriticalMsg, false);
    }
    QLoggingCategory::CategoryFilter previous_;
};

// Whether PNG data runs whole from its signature to its end chunk. libpng reports a file cut
// short on standard error by itself, past Qt's logging, so such a file is never handed to it.
bool isWholePng(const QByteArray& data) {
    static const QByteArray kSignature("\x89PNG\r\n\x1a\n", 8);
    qsizetype pos = kSignature.size();
    while (pos + 12 <= data.size()) {
        const auto* p = reinterpret_cast<const uchar*>(data.constData() + pos);
        const quint32 length =
            quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
        if (length > quint32(data.size() - pos - 12)) {
            return false;
        }
        if (data.mid(pos + 4, 4) == "IEND") {
            return true;
        }
        pos += 12 + qsizetype(length);
    }
    return false;
}

}  // namespace

QImage ReadPicture(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};  // opened here so that Qt does not complain about a missing file
    }
    // A header picture is small; a file past this is not one.
    constexpr qint64 kMaxBytes = 32 << 20;
    if (file.size() > kMaxBytes) {
        return {};
    }
    QByteArray data = file.readAll();
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QuietImageWarnings quiet;
    if (data.startsWith("\x89PNG")) {
        if (!isWholePng(data)) {
            return {};
        }
        // Named, so that Qt does not probe every plugin: the usual case, and the cheap one.
        QImageReader png(&buffer, "png");
        png.setAutoDetectImageFormat(false);
        return png.read();
    }
    QImageReader any(&buffer);
    any.setDecideFormatFromContent(true);
    return any.read();
}

HeaderImage::HeaderImage(const QString& path, const QString& fallback, QSize minimum,
                         QWidget* parent)
    : QWidget(parent) {
    // The picture is shown small: keep a copy a few times the size it is drawn at, not the
    // whole file's worth of pixels.
    const int keep = 4 * std::max(minimum.width(), minimum.height());
    picture_ = ReadPicture(path);
    if (picture_.isNull()) {
        picture_ = ReadPng(fallback);
    }
    if (picture_.width() > keep || picture_.height() > keep) {
        picture_ = picture_.scaled(keep, keep, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    setMinimumSize(minimum);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

void HeaderImage::resizeEvent(QResizeEvent*) {
    scaled_ = QPixmap();
    if (picture_.isNull() || width() <= 0 || height() <= 0) {
        return;
    }
    // Scaled once per size, smoothly and at the screen's pixel density, rather than on every
    // paint.
    const qreal dpr = devicePixelRatioF();
    scaled_ = QPixmap::fromImage(
        picture_.scaled(size() * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    scaled_.setDevicePixelRatio(dpr);
}

void HeaderImage::paintEvent(QPaintEvent*) {
    if (scaled_.isNull()) {
        return;
    }
    QPainter p(this);
    const QSizeF shown = scaled_.deviceIndependentSize();
    p.drawPixmap(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), scaled_);
}

TextAreaLayout::TextAreaLayout(QTextDocument* document, QPlainTextEdit* entry)
    : QPlainTextDocumentLayout(document), entry_(entry) {}

void TextAreaLayout::documentChanged(int from, int charsRemoved, int charsAdded) {
    if (!adjusting_) {
        // A small edit to a large document keeps the mode it has; anything else (a text the
        // program sets, a paste, typing into a short text) decides afresh. The check reads
        // the text once, far cheaper than laying it out.
        const bool decide = charsAdded + charsRemoved > 64 || document()->characterCount() < 65536;
        QTextOption option = document()->defaultTextOption();
        const QTextOption::WrapMode wanted = !decide ? option.wrapMode()
                                             : entry_->lineWrapMode() == QPlainTextEdit::NoWrap
                                                 ? QTextOption::NoWrap
                                             : hasLongRun() ? QTextOption::WrapAnywhere
                                                            : entry_->wordWrapMode();
        if (wanted != option.wrapMode()) {
            option.setWrapMode(wanted);
            // Setting the option lays out the whole document again, which covers this change.
            adjusting_ = true;
            document()->setDefaultTextOption(option);
            adjusting_ = false;
            return;
        }
    }
    QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
}

bool TextAreaLayout::hasLongRun() const {
    int run = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        run = 0;
        for (const QChar c : block.text()) {
            run = c.isSpace() ? 0 : run + 1;
            if (run > kLongestRun) {
                return true;
            }
        }
    }
    return false;
}

void GuardTextLayout(QPlainTextEdit* entry) {
    auto* document = new QTextDocument(entry);
    document->setDocumentLayout(new TextAreaLayout(document, entry));
    entry->setDocument(document);
}

void ShowPrompt(QPlainTextEdit* entry, const QString& prompt) {
    entry->setPlaceholderText(prompt);
    entry->viewport()->update();
}

FilledRect::FilledRect(QColor fill, QWidget* parent) : QWidget(parent), fill_(fill) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void FilledRect::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), fill_);
}

LevelMeter::LevelMeter(QWidget* track, QWidget* bar, QWidget* parent)
    : QWidget(parent), track_(track), bar_(bar) {
    track_->setParent(this);
    bar_->setParent(this);
    bar_->raise();
    setMinimumHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LevelMeter::resizeEvent(QResizeEvent* event) {
    track_->setGeometry(rect());
    const int oldWidth = event->oldSize().width();
    if (oldWidth > 0 && oldWidth != width()) {
        bar_->resize(bar_->width() * width() / oldWidth, bar_->height());
    }
}

QLabel* DialogTitle(const char* text) {
    return DialogTitle(Q(text));
}

QLabel* DialogTitle(const QString& text) {
    auto* title = new QLabel(text);
    title->setObjectName(QStringLiteral("DialogTitle"));
    QFont font = title->font();
    font.setPixelSize(24);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, theme::kForeground);
    title->setPalette(palette);
    return title;
}

QLabel* SectionHeading(const QString& text, const char* objectName) {
    auto* heading = new QLabel(text);
    heading->setObjectName(QString::fromLatin1(objectName));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    return heading;
}

QWidget* QuestionRow(const QString& name, const QString& question,
                     std::initializer_list<QPushButton*> buttons) {
    auto* row = new QWidget;
    row->setObjectName(name + QStringLiteral("Question"));
    auto* text = new QLabel(question);
    text->setObjectName(name + QStringLiteral("Text"));
    text->setWordWrap(true);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(text);
    auto* line = new QHBoxLayout;
    line->addStretch(1);
    for (QPushButton* button : buttons) {
        line->addWidget(button);
    }
    column->addLayout(line);
    row->hide();
    return row;
}

void SetFieldNote(QWidget* field, const QString& note) {
    field->setProperty("note", note);
    if (!field->property("refused").toBool()) {
        field->setToolTip(note);
    }
}

void MarkRefused(QWidget* field, const QString& why) {
    const bool refused = !why.isEmpty();
    const QString tip = refused ? why : field->property("note").toString();
    if (field->property("refused").toBool() == refused) {
        field->setToolTip(tip);
        return;
    }
    field->setProperty("refused", refused);
    field->setToolTip(tip);
    if (!refused) {
        field->setPalette(QPalette());  // back to what the dialog gives it
        return;
    }
    QPalette tinted = field->palette();
    for (const QPalette::ColorRole role : {QPalette::Base, QPalette::Button}) {
        const QColor c = tinted.color(role);
        tinted.setColor(role, QColor((c.red() + theme::kError.red()) / 2,
                                     (c.green() + theme::kError.green()) / 2,
                                     (c.blue() + theme::kError.blue()) / 2));
    }
    field->setPalette(tinted);
}

}  // namespace parlova
