#pragma once

// Every interface text as a Czech/English pair. The pair is chosen by the current language at
// the moment a text is set; nothing is translated afterwards.

namespace parlova::texts {

struct Pair {
    const char* cs;
    const char* en;
    const char* Pick(bool czech) const { return czech ? cs : en; }
};

// Header and Listen button
inline constexpr Pair kSwitchLabel{"Přepni do", "Switch to"};
inline constexpr Pair kLangToggle{"EN", "CZ"};
inline constexpr Pair kListen{"Poslouchat", "Listen"};
inline constexpr const char* kStop = "Stop";
inline constexpr const char* kMenu = "Menu";

// Placeholders of the text area
inline constexpr Pair kIdlePrompt{"Stiskněte Poslouchat a mluvte...",
                                  "Press Listen and start speaking..."};
inline constexpr Pair kListeningPrompt{"Poslouchám...", "Listening..."};
inline constexpr Pair kThinkingPrompt{"Přemýšlím...", "Thinking..."};

// Outcomes of a dictation
inline constexpr Pair kMicError{"Chyba mikrofonu: ", "Mic Error: "};
inline constexpr Pair kMicAdvice{
    "\n\nZkontrolujte prosím v Nastavení Androidu > Aplikace > Parlova > Oprávnění, zda máte "
    "povolený mikrofon.",
    "\n\nPlease check Android Settings > Apps > Parlova > Permissions and enable Microphone."};
inline constexpr Pair kRecognitionError{"Chyba: ", "Error: "};
// What the user can do about a speech error, which the speech library states only as a fact
inline constexpr Pair kMissingKeyAdvice{
    "Zadejte ho v Menu > Nastavení, nastavte proměnnou prostředí PARLOVA_API_KEY, nebo vložte "
    "řádek api_key=VÁŠ_KLÍČ do souboru ",
    "Enter one under Menu > Settings, set the environment variable PARLOVA_API_KEY, or put a "
    "line api_key=YOUR_KEY into "};
inline constexpr Pair kConfigFileElsewhere{"parlova.conf ve složce s vaším nastavením",
                                           "parlova.conf in your configuration folder"};
inline constexpr Pair kKeyAgainAdvice{"Zadejte ho znovu v Menu > Nastavení.",
                                      "Enter it again under Menu > Settings."};
inline constexpr Pair kNoSpeech{"Nerozuměl jsem.", "No speech detected."};
inline constexpr Pair kRetry{"Zkusit znovu", "Retry"};

// Menu
inline constexpr Pair kAbout{"O aplikaci", "About"};
inline constexpr Pair kHelp{"Nápověda", "Help"};
inline constexpr Pair kHistory{"Historie", "History"};
inline constexpr Pair kQuit{"Konec", "Quit"};
inline constexpr Pair kSaveRecording{"Uložit nahrávku…", "Save recording…"};
inline constexpr Pair kSaveRecordingTitle{"Uložit nahrávku", "Save recording"};
inline constexpr Pair kRecordingFileName{"nahravka.wav", "recording.wav"};
inline constexpr Pair kWavFilter{"Zvuk WAV (*.wav)", "WAV audio (*.wav)"};
inline constexpr Pair kSaveFailed{"Nahrávku se nepodařilo uložit.\n\n",
                                  "The recording could not be saved.\n\n"};

// Settings
inline constexpr Pair kSettings{"Nastavení…", "Settings…"};
inline constexpr Pair kSettingsTitle{"Nastavení", "Settings"};
inline constexpr Pair kServiceLabel{"Služba", "Service"};
inline constexpr Pair kKeyLabel{"Klíč API", "API key"};
inline constexpr Pair kShowKey{"Zobrazit", "Show"};
inline constexpr Pair kEndpointLabel{"Adresa", "Endpoint"};
inline constexpr Pair kModelLabel{"Model", "Model"};
inline constexpr Pair kCaFileLabel{"Certifikáty CA", "Extra CA file"};
inline constexpr Pair kCaFilePlaceholder{"jen systémové", "system store only"};
inline constexpr Pair kNoKeyPlaceholder{"bez klíče", "no key"};
inline constexpr Pair kTest{"Vyzkoušet", "Test"};
inline constexpr Pair kSave{"Uložit", "Save"};
inline constexpr Pair kCancel{"Zrušit", "Cancel"};
inline constexpr Pair kTesting{"Zkouším spojení…", "Testing the connection…"};
inline constexpr Pair kConnectionWorks{"Spojení funguje.", "Connection works."};
inline constexpr Pair kSaving{"Ukládám…", "Saving…"};
inline constexpr Pair kFromEnvironment{"Z proměnné prostředí, zde nelze změnit: ",
                                       "From the environment, not editable here: "};
inline constexpr Pair kKeyThisRunOnly{
    "Klíč platí jen do ukončení aplikace, protože systémová klíčenka neodpovídá.",
    "The key is kept only until Parlova quits, because no system keyring answered."};
inline constexpr Pair kNotSaved{"Neuloženo: ", "Not saved: "};
// Settings: dictating into other applications
inline constexpr Pair kTextHeading{"Hotový text", "Finished text"};
inline constexpr Pair kDesktopHeading{"Diktování do jiných aplikací",
                                      "Dictating into other applications"};
inline constexpr Pair kShortcutLabel{"Zkratka", "Shortcut"};
inline constexpr Pair kNoShortcut{"žádná", "none"};
inline constexpr Pair kTypingCheck{"Psát text do okna, kde pracujete",
                                   "Type the text into the window you work in"};
inline constexpr Pair kHistoryCheck{"Ukládat historii", "Keep a history"};
inline constexpr Pair kDesktopUnavailable{"Zkratka a psaní nejsou k dispozici: ",
                                          "The shortcut and typing are not available: "};
inline constexpr Pair kTypingFailed{"Psaní se nezdařilo: ", "Typing failed: "};
inline constexpr Pair kSettingNotUnderstood{"Nastavení nepochopeno: ", "Setting not understood: "};

// Settings: the finished text
inline constexpr Pair kCzechNbsp{"Pevné mezery po jednopísmenných slovech",
                                 "Non-breaking spaces after one-letter words"};
inline constexpr Pair kReplacementsLabel{"Vlastní slova, na řádek jedno: slyšené => psané",
                                         "Personal words, one a line: heard => written"};
inline constexpr const char* kReplacementsPlaceholder = "parlová => Parlova";
// Lines of the personal words that are skipped; %1 is the line's number, %2 an earlier line's.
inline constexpr Pair kLineNoArrow{"Řádek %1: chybí =>", "Line %1: missing =>"};
inline constexpr Pair kLineNoHeard{"Řádek %1: před => nic není", "Line %1: nothing before =>"};
inline constexpr Pair kLineNoWritten{"Řádek %1: za => nic není", "Line %1: nothing after =>"};
inline constexpr Pair kLineNotUtf8{"Řádek %1: není v kódování UTF-8", "Line %1: not UTF-8 text"};
inline constexpr Pair kLineDuplicate{"Řádek %1: stejné slovo jako na řádku %2",
                                     "Line %1: the same word as line %2"};
inline constexpr Pair kLinesMore{"…a další řádky (%1)", "…and %1 more lines"};
inline constexpr Pair kLinesSkipped{"Tyto řádky se přeskočí, ostatní platí.",
                                    "These lines are skipped; the others apply."};

// Dialogs
inline constexpr const char* kDialogTitle = "Parlova";
inline constexpr const char* kVersionLabel = "Verze ";  // followed by the version number
inline constexpr const char* kRights = "© 2026 Parlova contributors";
inline constexpr const char* kSiteText = "parlova.org";
inline constexpr const char* kSiteUrl = "https://parlova.org";
inline constexpr const char* kClose = "Close";

// History
inline constexpr Pair kCopy{"Kopírovat", "Copy"};
inline constexpr Pair kClearHistory{"Smazat historii", "Clear history"};
inline constexpr Pair kHistoryEmpty{"Historie je prázdná.", "The history is empty."};
inline constexpr Pair kHistoryNotKept{"Historie se neukládá: ", "History is not being kept: "};
inline constexpr Pair kHistoryOff{"Ukládání historie je vypnuté.",
                                  "Keeping a history is turned off."};
inline constexpr Pair kHistoryDamaged{"Nečitelné řádky souboru (vynechány): ",
                                      "Unreadable lines in the file (skipped): "};
inline constexpr Pair kHelpText{
    "Aplikace převádí řeč do textové podoby.\n\nFunkce:\n- Převádí diakritiku (čárka, tečka, "
    "otazník, vykřičník, dvojtečka...).\n- Úvozovky dole i nahoře podle kontextu.\n- Umí "
    "řádkovat: řekněte 'nový řádek' nebo 'nový odstavec'.\n\nAplikace rozumí znakům jako & a #",
    "The application converts speech to text.\n\nFeatures:\n- Handles punctuation (comma, "
    "period, question mark, exclamation mark, colon...).\n- Quotes at the bottom and top "
    "depending on the context.\n- Supports formatting: say 'new line' or 'new paragraph'.\n\nThe "
    "application understands characters like & and #"};

}  // namespace parlova::texts
