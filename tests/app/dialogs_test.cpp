// The dialogs as a new user meets them: windows of their own that fit the screen with their
// buttons in view whatever the main window's size and the scale (this program also runs with
// QT_SCALE_FACTOR=2, and under Xvfb), that close on Escape, press their default button on
// Enter and give the focus back to what opened them.

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFile>
#include <QKeySequence>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <cstdlib>

#include "app/texts.h"
#include "tests/app/mnemonics.h"
#include "tests/app/settings_harness.h"

namespace parlova::testing {
namespace {

class Dialogs : public SettingsTest {
protected:
    void SetUp() override { configHome_ = FreshConfigHome(); }

    DialogWindow* Box() {
        for (auto* box : window()->findChildren<DialogWindow*>()) {
            if (box->isVisible()) {
                return box;
            }
        }
        return nullptr;
    }
    // Menu, then the item with this label, the way a user gets there; the dialog once it is up.
    DialogWindow* OpenFromMenu(const texts::Pair& item) {
        Click(ui().MenuBtn());
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        EXPECT_NE(menu, nullptr);
        if (menu == nullptr) {
            return nullptr;
        }
        for (QAction* a : menu->actions()) {
            if (a->text() == Q(item.Pick(window()->State().IsCzech()))) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
            }
        }
        QApplication::processEvents();
        // Settings waits for the keyring's first answer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return Box() != nullptr; }, 15000));
        return Box();
    }
    static bool FocusOn(QWidget* widget) {
        return QTest::qWaitFor([&] { return QApplication::focusWidget() == widget; }, 5000);
    }
    bool Gone(const QPointer<DialogWindow>& box) {
        return QTest::qWaitFor(
            [&] {
                QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return box.isNull();
            },
            5000);
    }
};

const texts::Pair* const kEveryDialog[] = {&texts::kAbout, &texts::kHelp, &texts::kHistory,
                                           &texts::kSettings};

// At the window's smallest size and at its usual one, each dialog lies inside the screen with
// every button whole and inside it; Escape closes it and the menu button has the focus again.
TEST_F(Dialogs, FitTheScreenAndCloseOnEscape) {
    // A locked value adds a wrapped note, which must show whole.
    ::setenv("PARLOVA_MODEL", "whisper-locked-by-the-environment-for-this-test", 1);
    OpenWithoutRecorder();
    const QRect screen = window()->screen()->availableGeometry();
    EXPECT_TRUE(screen.size().expandedTo(window()->frameSize()) == screen.size())
        << "the first window fits the screen: " << window()->width() << "x" << window()->height();
    for (const QSize size : {QSize(500, 600), QSize(276, 204)}) {
        window()->resize(size);
        for (const texts::Pair* item : kEveryDialog) {
            SCOPED_TRACE(std::string(item->en) + " at " + std::to_string(size.width()));
            QPointer<DialogWindow> box = OpenFromMenu(*item);
            ASSERT_NE(box, nullptr);
            const QRect placed = box->frameGeometry();
            EXPECT_TRUE(screen.contains(placed))
                << placed.x() << "," << placed.y() << " " << placed.width() << "x"
                << placed.height() << " on a screen of " << screen.width() << "x"
                << screen.height();
            for (auto* button : box->findChildren<QPushButton*>()) {
                if (!button->isVisibleTo(box) || button->parentWidget() == nullptr ||
                    box->Dialog()->isAncestorOf(button)) {
                    continue;  // the body's own buttons scroll with it
                }
                const QRect at(button->mapTo(box, QPoint(0, 0)), button->size());
                EXPECT_TRUE(box->rect().contains(at)) << Str(button->objectName());
                EXPECT_GE(button->height(), button->minimumSizeHint().height())
                    << Str(button->objectName());
            }
            if (auto* note = box->findChild<QLabel*>("EnvironmentNote")) {
                EXPECT_TRUE(note->isVisible());
                EXPECT_GE(note->height(), note->heightForWidth(note->width())) << "the note is cut";
            }
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            EXPECT_TRUE(Gone(box));
            EXPECT_TRUE(FocusOn(ui().MenuBtn())) << "the focus came back";
        }
    }
    ::unsetenv("PARLOVA_MODEL");
}

// Enter presses the default button from a field (Save in Settings, which refuses a plain-http
// endpoint and so shows it was pressed), and the focused button where one has the focus.
TEST_F(Dialogs, EnterPressesTheDefaultOrFocusedButton) {
    OpenWithoutRecorder();
    QPointer<DialogWindow> about = OpenFromMenu(texts::kAbout);
    ASSERT_NE(about, nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(Gone(about));

    QPointer<DialogWindow> settings = OpenFromMenu(texts::kSettings);
    ASSERT_NE(settings, nullptr);
    Type("EndpointEdit", "http://plain.example");
    QTest::keyClick(Field<QLineEdit>("EndpointEdit"), Qt::Key_Return);
    EXPECT_EQ(Str(Status()).rfind(texts::kNotSaved.cs, 0), 0u) << Str(Status());
    EXPECT_FALSE(settings.isNull()) << "a refused value keeps the dialog open";

    auto* cancel = Field<QPushButton>("CancelBtn");
    cancel->setFocus();
    QTest::keyClick(cancel, Qt::Key_Enter);
    EXPECT_TRUE(Gone(settings));
    EXPECT_FALSE(std::filesystem::exists(ConfPath())) << "Cancel writes nothing";
}

// ---- The keyboard ------------------------------------------------------------------------------

using Keyboard = Dialogs;

TEST_F(Keyboard, EveryScreenHasMnemonicsOfItsOwnInBothLanguages) {
    OpenWithoutRecorder();
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Czech");
        if (english) {
            Click(ui().LangToggle());
        }
        // Retry and Settings may stand beside Listen at once; hidden or not, they are counted.
        EXPECT_TRUE(UniqueMnemonics(ButtonTexts(window())));
        Click(ui().MenuBtn());
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QStringList items;
        for (QAction* a : menu->actions()) {
            if (!a->isSeparator()) {
                items << a->text();
            }
        }
        menu->close();
        EXPECT_TRUE(UniqueMnemonics(items));
        for (const texts::Pair* item : kEveryDialog) {
            SCOPED_TRACE(item->en);
            QPointer<DialogWindow> box = OpenFromMenu(*item);
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(UniqueMnemonics(ButtonTexts(box)));
            box->reject();
            ASSERT_TRUE(Gone(box));
        }
    }
}

// At start the focus is on Listen: Space starts a dictation; Alt and the mnemonic stop it.
// Enter presses the focused button.
TEST_F(Keyboard, SpaceAtStartListensAndEnterPressesTheFocusedButton) {
    OpenWithoutRecorder();
    EXPECT_EQ(QApplication::focusWidget(), ui().ListenBtn());
    Key(Qt::Key_Space);
    EXPECT_TRUE(window()->State().IsListening);
    // A mnemonic presses its button as a click that shows, a moment later.
    QTest::keyClick(window()->windowHandle(), Qt::Key_S, Qt::AltModifier);  // "&Stop"
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window()->State().IsListening; }, 5000));

    ui().LangToggle()->setFocus();
    Key(Qt::Key_Return);
    EXPECT_FALSE(window()->State().IsCzech()) << "Enter pressed the language button";
    QTest::keyClick(window()->windowHandle(), Qt::Key_L, Qt::AltModifier);  // "&Listen"
    EXPECT_TRUE(QTest::qWaitFor([&] { return window()->State().IsListening; }, 5000));
}

// Tab and Shift+Tab leave the text area; no tab character goes in.
TEST_F(Keyboard, TabLeavesTheTextArea) {
    OpenWithoutRecorder();
    ui().Entry()->setFocus();
    Key(Qt::Key_A);
    Key(Qt::Key_B);
    Key(Qt::Key_Tab);
    QWidget* next = QApplication::focusWidget();
    EXPECT_NE(next, ui().Entry());
    EXPECT_EQ(Text(), "ab");
    Key(Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), ui().Entry());
    Key(Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), ui().MenuBtn());
    EXPECT_EQ(Text(), "ab");
}

// What a screen reader says for the widgets without a text of their own, in the language of
// the moment.
TEST_F(Keyboard, WidgetsWithoutTextHaveAccessibleNames) {
    OpenWithoutRecorder();
    auto* picture = window()->findChild<QWidget*>("HeaderImage");
    EXPECT_EQ(picture->accessibleName(), "Parlova");
    EXPECT_EQ(ui().Entry()->accessibleName(), "Text diktátu");
    EXPECT_EQ(ui().VisualizerContainer()->accessibleName(), "Hlasitost mikrofonu");
    Click(ui().LangToggle());
    EXPECT_EQ(ui().Entry()->accessibleName(), "Dictated text");
    EXPECT_EQ(ui().VisualizerContainer()->accessibleName(), "Microphone level");
}

// Qt's own texts (the file dialog, its questions, standard buttons) follow the window's language.
TEST_F(Keyboard, QtsOwnTextsFollowTheLanguage) {
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_cs.qm")) {
        GTEST_SKIP() << "qt6-translations-l10n is not installed (scripts/setup installs it)";
    }
    OpenWithoutRecorder();
    auto cancelText = [] {
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        return Plain(box.button(QDialogButtonBox::Cancel)->text());
    };
    EXPECT_EQ(cancelText(), "Zrušit");
    Click(ui().LangToggle());
    EXPECT_EQ(cancelText(), "Cancel");
}

}  // namespace
}  // namespace parlova::testing
