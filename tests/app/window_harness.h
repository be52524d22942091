#pragma once

// Shared by the tests that drive the real window: a fixture that opens the shell the way
// start-up does, and readers for what a user sees.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "app/app.h"
#include "app/dialog_window.h"
#include "app/qt_text.h"
#include "app/theme.h"

namespace parlova::testing {

inline Result<std::unique_ptr<AudioRecorder>> FailingRecorderFactory() {
    return {nullptr, Error{"miniaudio: No backend could be initialised."}};
}

// What the Listen button shows.
struct ButtonLook {
    QString text;
    IconName icon;
    Importance importance;
};

inline const char* ImportanceName(Importance i) {
    return i == Importance::High ? "high" : i == Importance::Danger ? "danger" : "medium";
}

// The importance as drawn: the fill left of the icon and text is the primary colour (blue), the
// error colour (red) or the plain button grey.
inline Importance DrawnImportance(QPushButton* button) {
    const QImage img = button->grab().toImage();
    const QColor c = img.pixelColor(10, img.height() / 2);
    if (c.blue() > c.red() + 60) {
        return Importance::High;
    }
    if (c.red() > c.blue() + 60) {
        return Importance::Danger;
    }
    return Importance::Medium;
}

inline bool SameIcon(const QIcon& a, const QIcon& b) {
    return !a.isNull() && !b.isNull() && a.pixmap(24).toImage() == b.pixmap(24).toImage();
}

inline ::testing::AssertionResult HasLook(QPushButton* button, const ButtonLook& want) {
    // As shown: the mnemonic's mark is no part of it.
    if (Plain(button->text()) != Plain(want.text)) {
        return ::testing::AssertionFailure() << "text is \"" << button->text().toStdString()
                                             << "\", want \"" << want.text.toStdString() << "\"";
    }
    if (!SameIcon(button->icon(), ThemeIcon(want.icon))) {
        return ::testing::AssertionFailure() << "the icon is not the expected one";
    }
    if (ImportanceOf(button) != want.importance) {
        return ::testing::AssertionFailure()
               << "importance is " << ImportanceName(ImportanceOf(button)) << ", want "
               << ImportanceName(want.importance);
    }
    if (DrawnImportance(button) != want.importance) {
        return ::testing::AssertionFailure()
               << "drawn as " << ImportanceName(DrawnImportance(button)) << ", want "
               << ImportanceName(want.importance);
    }
    return ::testing::AssertionSuccess();
}

inline std::string Str(const QString& s) {
    return s.toStdString();
}

// The window's widgets, found by their objectName as a test finds any widget.
class WindowWidgets {
public:
    explicit WindowWidgets(QWidget* window) : window_(window) {}
    QPushButton* ListenBtn() const { return find<QPushButton>("ListenBtn"); }
    QPushButton* LangToggle() const { return find<QPushButton>("LangToggle"); }
    QPushButton* MenuBtn() const { return find<QPushButton>("MenuBtn"); }
    QPushButton* RetryBtn() const { return find<QPushButton>("RetryBtn"); }
    QPushButton* SettingsBtn() const { return find<QPushButton>("SettingsBtn"); }
    QPushButton* DetailsBtn() const { return find<QPushButton>("DetailsBtn"); }
    QPlainTextEdit* Entry() const { return find<QPlainTextEdit>("Entry"); }
    QLabel* SwitchLabel() const { return find<QLabel>("SwitchLabel"); }
    QWidget* VisualizerContainer() const { return find<QWidget>("VisualizerContainer"); }
    QWidget* VisualizerBar() const { return find<QWidget>("VisualizerBar"); }

private:
    template <class W>
    W* find(const char* name) const {
        W* widget = window_->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << "no widget named " << name;
        return widget;
    }
    QWidget* window_;
};

// Opens the window as start-up does (without running a loop of its own) and closes it in
// start-up's order when the test ends.
class WindowTest : public ::testing::Test {
protected:
    // With a recorder (or none), or with a source of the test's own (fed_source.h).
    // `desktop` replaces the session's shortcut and typing (tests/support/desktop).
    template <class Audio>
    void Open(std::unique_ptr<Audio> audio,
              std::unique_ptr<KeyStore> keys = std::make_unique<KeyStore>(),
              std::unique_ptr<Desktop> desktop = nullptr) {
        if constexpr (std::is_same_v<Audio, AudioRecorder>) {
            recorder_ = audio.get();
        } else {
            recorder_ = nullptr;
        }
        shell_ = std::make_unique<Shell>(std::move(audio), std::move(keys), std::move(desktop));
        shell_->Window().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell_->Window()));
        // On a real X server without a window manager the window gets the focus only when it
        // asks for it.
        shell_->Window().activateWindow();
        QApplication::setActiveWindow(&shell_->Window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&shell_->Window()));
    }
    void OpenWithoutRecorder() { Open(MakeRecorder(FailingRecorderFactory)); }

    void TearDown() override {
        shell_.reset();
        QApplication::clipboard()->clear();
        QApplication::processEvents();
    }

    MainWindow* window() { return &shell_->Window(); }
    WindowWidgets ui() { return WindowWidgets(window()); }
    void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
    // A click that takes the whole way a real one takes: from the window system to whatever
    // is on top at that point of the window (a pop-up menu or a dialog's shadow included).
    void ClickWindowAt(QPoint pos) {
        QTest::mouseClick(window()->windowHandle(), Qt::LeftButton, {}, pos);
        QApplication::processEvents();
    }
    QPoint CentreOf(QWidget* w) { return w->mapTo(window(), w->rect().center()); }
    void Key(Qt::Key key) { QTest::keyClick(window()->windowHandle(), key); }
    QString Placeholder() { return ui().Entry()->placeholderText(); }
    // What the screen shows of `w` (inset by `inset` pixels) now, next to what painting it
    // afresh gives. The offscreen platform keeps the window's last painted frame, so a change
    // that was never repainted shows as a difference; grab() alone would paint it anew.
    std::pair<QImage, QImage> ShownAndFresh(QWidget* w, int inset = 0) {
        QApplication::processEvents();
        const QRect area = QRect(w->mapTo(window(), QPoint(0, 0)), w->size())
                               .adjusted(inset, inset, -inset, -inset);
        const QImage shown = window()->screen()->grabWindow(window()->winId()).toImage();
        return {shown.copy(area).convertToFormat(QImage::Format_RGB32),
                window()->grab(area).toImage().convertToFormat(QImage::Format_RGB32)};
    }
    QString Text() { return ui().Entry()->toPlainText(); }
    bool MeterShown() { return ui().VisualizerContainer()->isVisible(); }

    std::unique_ptr<Shell> shell_;
    AudioRecorder* recorder_ = nullptr;  // the window's recorder, while it has one
};

}  // namespace parlova::testing
