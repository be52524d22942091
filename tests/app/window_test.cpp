// The main window, the listening cycle's states, the language switch, the menu and the dialogs,
// driven with clicks on the real widgets.

#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFrame>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QUrl>
#include <cstdlib>

#include "app/qt_text.h"
#include "app/texts.h"
#include "app/widgets.h"
#include "common/version.h"
#include "tests/app/window_harness.h"

namespace parlova::testing {
namespace {

struct Lang {
    const char* code;
    const char* listen;
    const char* idlePrompt;
    const char* listeningPrompt;
    const char* thinkingPrompt;
    const char* micError;
    const char* advice;
};

const Lang kCs{"cs-CZ",
               "Poslouchat",
               "Stiskněte Poslouchat a mluvte...",
               "Poslouchám...",
               "Přemýšlím...",
               "Chyba mikrofonu: ",
               "Nahrávání se nepodařilo spustit.\n\nZkontrolujte, že je mikrofon připojený, není "
               "ztlumený a je v nastavení zvuku vybraný jako vstup."};
const Lang kEn{"en-US",
               "Listen",
               "Press Listen and start speaking...",
               "Listening...",
               "Thinking...",
               "Mic Error: ",
               "The recording could not start.\n\nCheck that a microphone is connected, not "
               "muted, and chosen as the input in the sound settings."};

void PrintTo(const Lang& lang, std::ostream* os) {
    *os << lang.code;
}

// Stands in for the user's browser: takes the addresses that the desktop services hand out.
class Browser : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
    Q_INVOKABLE void open(const QUrl& url) { opened << url; }
};

// ---- The listening cycle's states -----------------------------------------------------------

class ListeningStates : public WindowTest, public ::testing::WithParamInterface<Lang> {};

// Without a recorder every press still walks the whole state table; nothing is recorded, so the
// text area stays empty under the thinking prompt.
TEST_P(ListeningStates, WalkTheStateTableWithoutRecorder) {
    const Lang& lang = GetParam();
    OpenWithoutRecorder();
    if (std::string(lang.code) != "cs-CZ") {
        Click(ui().LangToggle());
    }
    ASSERT_EQ(window()->State().Language.Load(), lang.code);

    // Idle after start-up.
    EXPECT_TRUE(
        HasLook(ui().ListenBtn(), {Q(lang.listen), IconName::MediaRecord, Importance::High}));
    EXPECT_EQ(Str(Placeholder()), lang.idlePrompt);
    EXPECT_FALSE(MeterShown());
    EXPECT_FALSE(window()->State().IsListening);

    // Listening: whatever the text area held is cleared.
    ui().Entry()->setPlainText("starý text");
    Click(ui().ListenBtn());
    EXPECT_TRUE(window()->State().IsListening);
    EXPECT_TRUE(HasLook(ui().ListenBtn(), {"Stop", IconName::MediaStop, Importance::Danger}));
    EXPECT_EQ(Str(Text()), "");
    EXPECT_EQ(Str(Placeholder()), lang.listeningPrompt);
    EXPECT_TRUE(MeterShown());
    EXPECT_EQ(ui().VisualizerBar()->width(), 0);
    EXPECT_EQ(ui().VisualizerContainer()->height(), 20);

    // Idle after a recording.
    Click(ui().ListenBtn());
    EXPECT_FALSE(window()->State().IsListening);
    EXPECT_TRUE(
        HasLook(ui().ListenBtn(), {Q(lang.listen), IconName::MediaRecord, Importance::High}));
    EXPECT_EQ(Str(Placeholder()), lang.thinkingPrompt);
    EXPECT_FALSE(MeterShown());
    QTest::qWait(50);  // a worker, had one been started, would have had time to write
    EXPECT_EQ(Str(Text()), "");
}

// A machine without a sound server: the recorder exists, but Start fails. The text area says so
// in the window's language, with advice that fits the desktop; the recorder's own message is
// behind Details. The button is idle again and the next press is a fresh start.
TEST_P(ListeningStates, FailedStartShowsMicrophoneAdvice) {
    const Lang& lang = GetParam();
    auto recorder = MakeRecorder(NewAudioRecorder);
    ASSERT_NE(recorder, nullptr) << "the recorder itself should be made without a sound server";
    Open(std::move(recorder));
    if (std::string(lang.code) != "cs-CZ") {
        Click(ui().LangToggle());
    }

    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        Click(ui().ListenBtn());
        // A start that fails at once fails in the click; on a slow machine (a sanitizer
        // build) the failure may come a moment later, as an event.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window()->State().IsListening; }, 30000));
        const std::string shown = std::string(lang.micError) + lang.advice;
        EXPECT_EQ(Str(Text()), shown);
        ASSERT_TRUE(ui().DetailsBtn()->isVisible());
        Click(ui().DetailsBtn());
        EXPECT_EQ(Str(Text()).rfind(shown + "\n\nminiaudio: ", 0), 0u) << Str(Text());
        Click(ui().DetailsBtn());
        EXPECT_EQ(Str(Text()), shown);
        EXPECT_FALSE(window()->State().IsListening);
        EXPECT_TRUE(
            HasLook(ui().ListenBtn(), {Q(lang.listen), IconName::MediaRecord, Importance::High}));
        EXPECT_FALSE(MeterShown());
        EXPECT_EQ(Str(Placeholder()), lang.listeningPrompt);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, ListeningStates, ::testing::Values(kCs, kEn),
                         [](const auto& param) {
                             return std::string(param.param.code).substr(0, 2);
                         });

// ---- Language switching ---------------------------------------------------------------------

class LanguageSwitch : public WindowTest {
protected:
    struct Texts {
        std::string label, toggle, listen, placeholder, entry;
        bool operator==(const Texts&) const = default;
    };
    Texts Read() {
        return {Str(ui().SwitchLabel()->text()), Str(Plain(ui().LangToggle()->text())),
                Str(Plain(ui().ListenBtn()->text())), Str(Placeholder()), Str(Text())};
    }
};

TEST_F(LanguageSwitch, StartsInCzechAndTwoPressesRestoreIt) {
    OpenWithoutRecorder();
    const Texts start = Read();
    EXPECT_EQ(start, (Texts{"Přepni do", "EN", "Poslouchat", kCs.idlePrompt, ""}));
    Click(ui().LangToggle());
    EXPECT_EQ(window()->State().Language.Load(), "en-US");
    EXPECT_EQ(Read(), (Texts{"Switch to", "CZ", "Listen", kEn.idlePrompt, ""}));
    Click(ui().LangToggle());
    EXPECT_EQ(window()->State().Language.Load(), "cs-CZ");
    EXPECT_EQ(Read(), start);
}

TEST_F(LanguageSwitch, WhileListeningKeepsStopAndTheListeningPrompt) {
    OpenWithoutRecorder();
    Click(ui().ListenBtn());
    Click(ui().LangToggle());
    EXPECT_EQ(Read(), (Texts{"Switch to", "CZ", "Stop", kCs.listeningPrompt, ""}));
    EXPECT_TRUE(HasLook(ui().ListenBtn(), {"Stop", IconName::MediaStop, Importance::Danger}));
    // Stopping now speaks the new language.
    Click(ui().ListenBtn());
    EXPECT_EQ(Str(Placeholder()), kEn.thinkingPrompt);
}

TEST_F(LanguageSwitch, AfterStopReplacesTheThinkingPrompt) {
    OpenWithoutRecorder();
    Click(ui().ListenBtn());
    Click(ui().ListenBtn());
    ASSERT_EQ(Str(Placeholder()), kCs.thinkingPrompt);
    Click(ui().LangToggle());
    EXPECT_EQ(Str(Placeholder()), kEn.idlePrompt);
}

// The empty text area's prompt is repainted in the new language at once, not when something
// else happens to redraw it: idle, and after Stop (the thinking prompt).
TEST_F(LanguageSwitch, RepaintsThePromptAtOnce) {
    OpenWithoutRecorder();
    const int inset = 12;  // inside the rounded panel
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "idle" : "after Stop");
        if (round == 1) {
            Click(ui().ListenBtn());
            Click(ui().ListenBtn());
            auto [thinking, fresh] = ShownAndFresh(ui().Entry(), inset);
            EXPECT_TRUE(thinking == fresh) << "the thinking prompt was not painted";
        }
        const QImage before = ShownAndFresh(ui().Entry(), inset).first;
        Click(ui().LangToggle());
        auto [shown, fresh] = ShownAndFresh(ui().Entry(), inset);
        EXPECT_FALSE(shown == before) << "the old prompt is still on screen";
        EXPECT_TRUE(shown == fresh) << "the screen differs from the new prompt";
    }
}

TEST_F(LanguageSwitch, LeavesTheTextAreaAlone) {
    OpenWithoutRecorder();
    ui().Entry()->setPlainText("Ahoj, jak se máš?");
    Click(ui().LangToggle());
    EXPECT_EQ(Str(Text()), "Ahoj, jak se máš?");
    Click(ui().LangToggle());
    EXPECT_EQ(Str(Text()), "Ahoj, jak se máš?");
}

TEST_F(LanguageSwitch, AnyOtherCodeIsEnglishAndSwitchesToCzech) {
    OpenWithoutRecorder();
    window()->State().Language.Store("de-DE");
    window()->UpdateLanguageUI();
    EXPECT_EQ(Read(), (Texts{"Switch to", "CZ", "Listen", kEn.idlePrompt, ""}));
    Click(ui().LangToggle());
    EXPECT_EQ(window()->State().Language.Load(), "cs-CZ");
}

// ---- The window itself ----------------------------------------------------------------------

TEST_F(WindowTest, OpensDarkAt500x600AndGrowsTheTextArea) {
    OpenWithoutRecorder();
    EXPECT_EQ(window()->windowTitle(), "Parlova");
    EXPECT_EQ(window()->size(), QSize(500, 600));

    // Dark whatever the desktop prefers: the palette and the pixels.
    EXPECT_LT(window()->palette().color(QPalette::Window).lightness(), 60);
    const QImage shot = window()->grab().toImage();
    EXPECT_LT(shot.pixelColor(2, 2).lightness(), 60);
    EXPECT_LT(shot.pixelColor(shot.width() / 2, shot.height() / 2).lightness(), 60);

    // Extra height goes to the text area; header and button keep theirs, all take full width.
    const int entry = ui().Entry()->height();
    const int button = ui().ListenBtn()->height();
    const int menuY = ui().MenuBtn()->y();
    window()->resize(700, 800);
    QApplication::processEvents();
    EXPECT_EQ(ui().Entry()->height(), entry + 200);
    EXPECT_EQ(ui().ListenBtn()->height(), button);
    EXPECT_EQ(ui().MenuBtn()->y(), menuY);
    EXPECT_GT(ui().ListenBtn()->width(), 600);
    EXPECT_GT(ui().Entry()->width(), 600);
    EXPECT_GT(ui().MenuBtn()->x(), 550);  // the right end of the header
}

TEST_F(WindowTest, ThemeIconsAreDrawnInTheForegroundColour) {
    for (IconName name : {IconName::Menu, IconName::MediaRecord, IconName::MediaStop}) {
        const QImage img = ThemeIcon(name).pixmap(32).toImage();
        ASSERT_FALSE(img.isNull());
        int inked = 0;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.alpha() == 255) {
                    ++inked;
                    EXPECT_EQ(c.rgb(), theme::kForeground.rgb());
                }
            }
        }
        EXPECT_GT(inked, 40) << "icon " << static_cast<int>(name) << " came out empty";
    }
    EXPECT_FALSE(SameIcon(ThemeIcon(IconName::MediaRecord), ThemeIcon(IconName::MediaStop)));
}

// The header picture is ../assets/icon.png read by its content, whatever its format; when that
// is missing or no picture, the embedded application picture shows instead. Nothing of this
// reaches standard error.
TEST_F(WindowTest, HeaderPictureIsReadFromTheWorkingDirectory) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir root(dir.path());
    ASSERT_TRUE(root.mkpath("assets") && root.mkpath("build") && root.mkpath("elsewhere/deeper"));
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png, jpeg;
    {
        QBuffer pngOut(&png), jpegOut(&jpeg);
        ASSERT_TRUE(picture.save(&pngOut, "png") && picture.save(&jpegOut, "jpeg"));
    }
    const QString before = QDir::currentPath();

    // The middle of a picture as the header draws it, clear of the background at its sides.
    auto middle = [](HeaderImage* header) {
        return header->grab().toImage().copy(12, 12, 12, 12).convertToFormat(QImage::Format_RGB32);
    };
    HeaderImage embedded(":/Icon.png", ":/Icon.png", QSize(36, 36));
    embedded.resize(36, 36);
    const QImage embeddedMiddle = middle(&embedded);

    struct Case {
        const char* name;
        const char* cwd;
        QByteArray content;  // of ../assets/icon.png
        bool red;            // the file's red picture, else the embedded one
    };
    const Case cases[] = {
        {"a PNG", "build", png, true},
        {"a JPEG under the name", "build", jpeg, true},
        {"started elsewhere", "elsewhere/deeper", png, false},
        {"not a picture", "build", "not a picture at all\n", false},
        {"a PNG cut short", "build", png.left(png.size() / 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(root.filePath("assets/icon.png"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        ASSERT_TRUE(QDir::setCurrent(root.filePath(c.cwd)));
        ::testing::internal::CaptureStderr();
        { HeaderImage quiet("../assets/icon.png", ":/Icon.png", QSize(36, 36)); }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        OpenWithoutRecorder();
        auto* header = window()->findChild<HeaderImage*>("HeaderImage");
        ASSERT_NE(header, nullptr);
        EXPECT_TRUE(header->HasPicture());
        ASSERT_EQ(header->size(), QSize(36, 36));
        const QImage shot = header->grab().toImage();
        if (c.red) {
            // Contain: the 2:1 picture is scaled into the square, centred, corners left empty.
            const QColor mid = shot.pixelColor(shot.width() / 2, shot.height() / 2);
            EXPECT_GT(mid.red(), 200);
            EXPECT_LT(mid.green() + mid.blue(), 80);
            EXPECT_NE(shot.pixelColor(shot.width() / 2, 1), mid);
        } else {
            EXPECT_EQ(middle(header), embeddedMiddle);
        }
        shell_.reset();
    }
    QDir::setCurrent(before);
}

// Whatever the program puts into the text area, it stays responsive: a megabyte on one line
// (Qt's word wrapping takes quadratic time over a run without spaces) is laid out in seconds,
// and wrapped at spaces again once ordinary text replaces it.
TEST_F(WindowTest, TextAreaTakesAMegabyteOnOneLine) {
    OpenWithoutRecorder();
    QElapsedTimer timer;
    timer.start();
    ui().Entry()->setPlainText(QString(1 << 20, QLatin1Char('x')));
    QApplication::processEvents();
    const QImage shot = ui().Entry()->grab().toImage();
    Click(ui().LangToggle());
    // A generous bound: it takes a few seconds here, and minutes without the guard.
    EXPECT_LT(timer.elapsed(), 60000);
    EXPECT_FALSE(shot.isNull());
    EXPECT_EQ(Str(ui().SwitchLabel()->text()), "Switch to") << "the window answers clicks";
    EXPECT_EQ(ui().Entry()->toPlainText().size(), 1 << 20) << "nothing is lost";
    EXPECT_EQ(ui().Entry()->document()->defaultTextOption().wrapMode(), QTextOption::WrapAnywhere);

    ui().Entry()->setPlainText("Ahoj, jak se máš?");
    EXPECT_EQ(ui().Entry()->document()->defaultTextOption().wrapMode(),
              QTextOption::WrapAtWordBoundaryOrAnywhere);
}

// ---- Menu -----------------------------------------------------------------------------------

class Menu : public WindowTest {
protected:
    QMenu* OpenMenu() {
        Click(ui().MenuBtn());
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    // The items as shown, "|" for a separator.
    static QStringList Labels(QMenu* menu) {
        QStringList labels;
        for (QAction* a : menu->actions()) {
            labels << (a->isSeparator() ? QStringLiteral("|") : Plain(a->text()));
        }
        return labels;
    }
    void Choose(QMenu* menu, int index) {
        QList<QAction*> items;
        for (QAction* a : menu->actions()) {
            if (!a->isSeparator()) {
                items << a;
            }
        }
        QAction* action = items.at(index);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        // A desktop hands activation back to the window when its pop-up closes (to the dialog
        // the item opened, if it did); the offscreen platform leaves that to us.
        QApplication::processEvents();
        QWidget* modal = QApplication::activeModalWidget();
        QApplication::setActiveWindow(modal != nullptr ? modal : window());
        QApplication::processEvents();
    }
    QFrame* Dialog() {
        for (auto* overlay : window()->findChildren<DialogWindow*>()) {
            if (overlay->isVisible()) {
                return overlay->Dialog();
            }
        }
        return nullptr;
    }
    void CloseDialog() {
        Click(window()->findChild<DialogWindow*>()->findChild<QPushButton*>("CloseBtn"));
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        EXPECT_EQ(window()->findChild<DialogWindow*>(), nullptr) << "dropped once closed";
    }
};

TEST_F(Menu, ListsItemsInTheLanguageOfTheMoment) {
    OpenWithoutRecorder();
    QMenu* menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Labels(menu), QStringList({"O aplikaci", "Nápověda", "|", "Uložit nahrávku…",
                                         "Historie", "|", "Nastavení…", "|", "Konec"}));
    EXPECT_EQ(menu->title(), "Menu");
    // Nothing has been recorded yet.
    auto* save = menu->findChild<QAction*>("SaveRecordingAction");
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->isEnabled());
    menu->close();

    Click(ui().LangToggle());
    menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Labels(menu), QStringList({"About", "Help", "|", "Save recording…", "History", "|",
                                         "Settings…", "|", "Quit"}));
    menu->close();
}

// The menu opens under the menu button, pulled left to stay over the window; in a window too
// short for it, it reaches below the window, and at the screen's bottom it opens above the
// button. It never covers the button.
TEST_F(Menu, OpensUnderTheButtonWithoutCoveringIt) {
    OpenWithoutRecorder();
    const QRect screen = window()->screen()->availableGeometry();
    for (const QSize size : {QSize(500, 600), QSize(700, 500), QSize(276, 204)}) {
        for (const int top : {40, screen.bottom() - size.height() - 8}) {
            SCOPED_TRACE(Str(QString("%1x%2 at %3").arg(size.width()).arg(size.height()).arg(top)));
            window()->resize(size);
            window()->move(0, top);
            QApplication::processEvents();
            QMenu* menu = OpenMenu();
            ASSERT_NE(menu, nullptr);
            const QRect inWindow(window()->mapToGlobal(QPoint(0, 0)), window()->size());
            const QRect placed = menu->geometry();
            const QRect button(ui().MenuBtn()->mapToGlobal(QPoint(0, 0)), ui().MenuBtn()->size());
            EXPECT_FALSE(placed.intersects(button))
                << "menu " << placed.x() << "," << placed.y() << " " << placed.width() << "x"
                << placed.height() << " over the button at " << button.y();
            EXPECT_TRUE(screen.contains(placed));
            EXPECT_GE(placed.left(), inWindow.left());
            EXPECT_LE(placed.right(), inWindow.right());
            if (placed.height() <= inWindow.bottom() - button.bottom()) {
                EXPECT_EQ(placed.top(), button.bottom() + 1) << "under the button";
            }
            menu->close();
        }
    }
}

TEST_F(Menu, ClickOutsideClosesItAndOpensNothing) {
    OpenWithoutRecorder();
    QPointer<QMenu> menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    ClickWindowAt(CentreOf(ui().ListenBtn()));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(Dialog(), nullptr);
    EXPECT_FALSE(window()->State().IsListening);
}

TEST_F(Menu, AboutIsAModalWindowUntilClose) {
    OpenWithoutRecorder();
    Click(ui().LangToggle());  // in English
    const auto windowsBefore = QApplication::topLevelWidgets().size();
    Choose(OpenMenu(), 0);
    QApplication::processEvents();
    QFrame* dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the menu closes first";
    auto* box = window()->findChild<DialogWindow*>();
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore + 1) << "a window of its own";
    EXPECT_TRUE(box->isModal());
    EXPECT_EQ(box->windowTitle(), "Parlova");

    auto* title = dialog->findChild<QLabel*>("DialogTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Parlova");
    EXPECT_EQ(title->font().pixelSize(), 24);
    EXPECT_TRUE(title->font().bold());
    EXPECT_EQ(dialog->findChild<QLabel*>("AboutVersion")->text(),
              QString("Version ") + version::kShown);
    EXPECT_EQ(dialog->findChild<QLabel*>("AboutRights")->text(), "© 2026 Parlova contributors");
    EXPECT_EQ(Plain(box->findChild<QPushButton*>("CloseBtn")->text()), "Close");

    // The link goes to the browser through the desktop services.
    Browser browser;
    QDesktopServices::setUrlHandler("https", &browser, "open");
    Click(dialog->findChild<QPushButton*>("AboutLink"));
    QDesktopServices::unsetUrlHandler("https");
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl("https://parlova.org")});
    EXPECT_EQ(Dialog(), dialog) << "the dialog stays open";

    CloseDialog();
    EXPECT_EQ(Dialog(), nullptr);
}

// A click or key press meant for the window behind a dialog does nothing; Close brings the
// window back.
TEST_F(Menu, DialogsSwallowClicksAndKeysUntilClosed) {
    OpenWithoutRecorder();
    for (int item : {0, 1}) {
        SCOPED_TRACE(item);
        Choose(OpenMenu(), item);
        QApplication::processEvents();
        QFrame* dialog = Dialog();
        ASSERT_NE(dialog, nullptr);

        ClickWindowAt(CentreOf(ui().ListenBtn()));
        ClickWindowAt(CentreOf(ui().MenuBtn()));
        ClickWindowAt(QPoint(5, 5));
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        auto* box = window()->findChild<DialogWindow*>();
        for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Tab}) {
            Key(key);
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            EXPECT_TRUE(box->isAncestorOf(QApplication::focusWidget()))
                << "focus went to " << Str(QApplication::focusWidget()->objectName());
        }
        EXPECT_FALSE(window()->State().IsListening);
        EXPECT_EQ(Dialog(), dialog);

        CloseDialog();
        EXPECT_EQ(Dialog(), nullptr);
    }
    ClickWindowAt(CentreOf(ui().ListenBtn()));
    EXPECT_TRUE(window()->State().IsListening) << "the window responds again";
}

// Help covers what a new user needs, in the language of the moment, and all of it can be read:
// the dialog fits the screen and its body scrolls to the last line.
TEST_F(Menu, HelpCoversEveryTopicInTheLanguageOfTheMoment) {
    struct Case {
        bool english;
        std::vector<const char*> topics;  // a phrase from each topic's paragraph
    };
    const Case cases[] = {
        {false,
         {"Poslouchat", "Stop", "„čárka“", "„Nový řádek“", "Menu > Nastavení", "klíčenky",
          "parlova.conf", "Ctrl+Alt+Space", "Esc", "Menu > Historie", "Menu > Uložit nahrávku"}},
        {true,
         {"Listen", "Stop", "\"comma\"", "\"New line\"", "Menu > Settings", "keyring",
          "parlova.conf", "Ctrl+Alt+Space", "Escape", "Menu > History", "Menu > Save recording"}},
    };
    OpenWithoutRecorder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english);
        if (c.english) {
            Click(ui().LangToggle());
        }
        Choose(OpenMenu(), 1);
        QApplication::processEvents();
        QFrame* dialog = Dialog();
        ASSERT_NE(dialog, nullptr);
        auto* help = dialog->findChild<QLabel*>("HelpText");
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(help->text(), Q(texts::kHelpText.Pick(!c.english)));
        for (const char* topic : c.topics) {
            EXPECT_TRUE(help->text().contains(QString::fromUtf8(topic))) << topic;
        }
        EXPECT_TRUE(help->wordWrap());
        EXPECT_EQ(dialog->findChild<QLabel*>("DialogTitle")->text(), "Parlova");
        auto* box = window()->findChild<DialogWindow*>();
        EXPECT_EQ(Plain(box->findChild<QPushButton*>("CloseBtn")->text()),
                  c.english ? "Close" : "Zavřít");
        EXPECT_TRUE(window()->screen()->availableGeometry().contains(box->frameGeometry()));
        // The whole text is laid out, and what does not fit is reached by scrolling.
        EXPECT_GE(help->height(), help->heightForWidth(help->width()));
        auto* scroll = box->findChild<QScrollArea*>("DialogScroll");
        ASSERT_NE(scroll, nullptr);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        const QPoint bottom = help->mapTo(scroll->viewport(), QPoint(0, help->height() - 1));
        EXPECT_LE(bottom.y(), scroll->viewport()->height()) << "the last line comes into view";
        CloseDialog();
    }
}

}  // namespace
}  // namespace parlova::testing

#include "window_test.moc"
