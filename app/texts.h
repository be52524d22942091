#pragma once

// Every interface text as a Czech/English pair. A button's or menu item's text carries its
// mnemonic ("&Poslouchat": Alt+P), unique on its screen in each language; Plain() drops the mark
// where the same words are a title. The pair is chosen by the current language at the moment a
// text is set; nothing is translated afterwards. The help under the Settings dialog's shortcut
// field keeps its texts beside this file, in shortcut_texts.h.

namespace parlova::texts {

struct Pair {
    const char* cs;
    const char* en;
    const char* Pick(bool czech) const { return czech ? cs : en; }
};

// Header and Listen button
inline constexpr Pair kSwitchLabel{"Přepni do", "Switch to"};
inline constexpr Pair kLangToggle{"&EN", "&CZ"};
inline constexpr Pair kListen{"&Poslouchat", "&Listen"};
inline constexpr const char* kStop = "&Stop";
inline constexpr const char* kMenu = "&Menu";
// What a screen reader says for the widgets that show no text of their own
inline constexpr Pair kEntryName{"Text diktátu", "Dictated text"};
inline constexpr Pair kMeterName{"Hlasitost mikrofonu", "Microphone level"};
inline constexpr const char* kPictureName = "Parlova";

// Placeholders of the text area
inline constexpr Pair kIdlePrompt{"Stiskněte Poslouchat a mluvte...",
                                  "Press Listen and start speaking..."};
inline constexpr Pair kListeningPrompt{"Poslouchám...", "Listening..."};
inline constexpr Pair kThinkingPrompt{"Přemýšlím...", "Thinking..."};

// Outcomes of a dictation
inline constexpr Pair kMicError{"Chyba mikrofonu: ", "Mic Error: "};
// What to check when the microphone does not start, as the desktop has it
inline constexpr Pair kMicAdviceLinux{
    "Zkontrolujte, že je mikrofon připojený, není ztlumený a je v nastavení zvuku vybraný jako "
    "vstup.",
    "Check that a microphone is connected, not muted, and chosen as the input in the sound "
    "settings."};
inline constexpr Pair kMicAdviceWindows{
    "Zkontrolujte v Nastavení > Soukromí a zabezpečení > Mikrofon, že aplikace smějí mikrofon "
    "používat.",
    "Check Settings > Privacy & security > Microphone and let apps use the microphone."};
inline constexpr Pair kErrMicrophone{"Nahrávání se nepodařilo spustit.",
                                     "The recording could not start."};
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
// The plain sentence of each kind of speech error; %1 is the HTTP status
inline constexpr Pair kErrMissingKey{"Pro službu není zadaný klíč API.",
                                     "No API key is set for the speech service."};
inline constexpr Pair kErrMissingModel{
    "Model pro rozpoznávání bez internetu ještě není stažený. Nahrávka zůstává: až bude model "
    "na místě, přepíše ji tlačítko Zkusit znovu.",
    "The model for offline recognition is not downloaded yet. The recording is kept: once the "
    "model is there, Retry recognises it."};
inline constexpr Pair kErrDownload{"Model se nepodařilo stáhnout.",
                                   "The model could not be downloaded."};
inline constexpr Pair kErrBadKey{"Klíč API nelze použít.", "The API key cannot be used."};
inline constexpr Pair kErrBadSetting{"Nastavení služby nelze použít.",
                                     "A setting of the speech service cannot be used."};
inline constexpr Pair kErrKeyRefused{"Služba odmítla klíč (%1).",
                                     "The service refused the key (%1)."};
inline constexpr Pair kErrBusy{"Služba je přetížená, zkuste to za chvíli (%1).",
                               "The service is busy; try again in a moment (%1)."};
inline constexpr Pair kErrServerError{"Služba selhala na své straně (%1).",
                                      "The service failed on its side (%1)."};
inline constexpr Pair kErrOtherStatus{"Služba žádost nepřijala (%1).",
                                      "The service did not accept the request (%1)."};
inline constexpr Pair kErrCannotConnect{"Ke službě se nelze připojit.",
                                        "Cannot connect to the service."};
inline constexpr Pair kErrTls{"Zabezpečené spojení se službou selhalo.",
                              "The secure connection to the service failed."};
inline constexpr Pair kErrConnectionLost{"Spojení se službou se přerušilo.",
                                         "The connection to the service broke."};
inline constexpr Pair kErrTimedOut{"Služba neodpověděla včas.",
                                   "The service did not answer in time."};
inline constexpr Pair kErrProxyRefused{"Proxy odmítla spojení se službou.",
                                       "The proxy refused to connect to the service."};
inline constexpr Pair kErrMalformedAnswer{"Odpovědi služby nelze rozumět.",
                                          "The service's answer cannot be read."};
inline constexpr Pair kErrAnswerTooLarge{"Odpověď služby je nepřiměřeně velká.",
                                         "The service's answer is unreasonably large."};
inline constexpr Pair kErrFailed{"Rozpoznání řeči se nezdařilo.", "Speech recognition failed."};
// Beside an error: shows the library's own message under the sentence
inline constexpr Pair kDetails{"Po&drobnosti", "&Details"};
// The placeholder while a failed request waits to be tried again; %1 of %2 attempts
inline constexpr Pair kRetrying{"Zkouším znovu (%1/%2)…", "Trying again (%1/%2)…"};
// The built-in recogniser's model, fetched from the window: %1 its size in MB; while it comes,
// %1 and %2 MB, %3 MB/s and the time left (%4).
inline constexpr Pair kDownloadModel{"Stá&hnout model (%1 MB) pro rozpoznávání bez internetu",
                                     "Do&wnload the model (%1 MB) for offline recognition"};
inline constexpr Pair kDownloadProgress{"Stahuji model: %1 z %2 MB, %3 MB/s, zbývá %4.",
                                        "Downloading the model: %1 of %2 MB, %3 MB/s, %4 left."};
inline constexpr Pair kDownloadStarting{"Stahuji model…", "Downloading the model…"};
inline constexpr Pair kCancelDownload{"Zruši&t stahování", "Ca&ncel the download"};
inline constexpr Pair kDownloadCancelled{
    "Stahování přerušeno; příště naváže tam, kde skončilo.",
    "Download stopped; the next one goes on where it left off."};
inline constexpr Pair kModelReady{"Model je připravený.", "The model is ready."};
inline constexpr Pair kNoSpeech{"Nerozuměl jsem.", "No speech detected."};
inline constexpr Pair kRetry{"&Zkusit znovu", "&Retry"};

// Menu
inline constexpr Pair kAbout{"&O aplikaci", "&About"};
inline constexpr Pair kHelp{"Nápo&věda", "&Help"};
inline constexpr Pair kHistory{"&Historie", "Hi&story"};
inline constexpr Pair kQuit{"&Konec", "&Quit"};
inline constexpr Pair kSaveRecording{"&Uložit nahrávku…", "Sa&ve recording…"};
inline constexpr Pair kSaveRecordingTitle{"Uložit nahrávku", "Save recording"};
inline constexpr Pair kRecordingFileName{"nahravka.wav", "recording.wav"};
inline constexpr Pair kWavFilter{"Zvuk WAV (*.wav)", "WAV audio (*.wav)"};
inline constexpr Pair kSaveFailed{"Nahrávku se nepodařilo uložit.\n\n",
                                  "The recording could not be saved.\n\n"};

// Settings
inline constexpr Pair kSettings{"&Nastavení…", "S&ettings…"};
inline constexpr Pair kSettingsTitle{"Nastavení", "Settings"};
inline constexpr Pair kServiceLabel{"Služba", "Service"};
inline constexpr Pair kKeyLabel{"Klíč API", "API key"};
inline constexpr Pair kShowKey{"Zo&brazit", "Sh&ow"};
inline constexpr Pair kEndpointLabel{"Adresa", "Endpoint"};
inline constexpr Pair kModelLabel{"Model", "Model"};
inline constexpr Pair kCaFileLabel{"Certifikáty CA", "Extra CA file"};
inline constexpr Pair kCaFilePlaceholder{"jen systémové", "system store only"};
inline constexpr Pair kNoKeyPlaceholder{"bez klíče", "no key"};
inline constexpr Pair kTest{"&Vyzkoušet", "&Test"};
inline constexpr Pair kSave{"&Uložit", "&Save"};
inline constexpr Pair kCancel{"&Zrušit", "&Cancel"};
inline constexpr Pair kTesting{"Zkouším spojení…", "Testing the connection…"};
inline constexpr Pair kConnectionWorks{"Spojení funguje.", "Connection works."};
inline constexpr Pair kSaving{"Ukládám…", "Saving…"};
inline constexpr Pair kFromEnvironment{"Z proměnné prostředí, zde nelze změnit: ",
                                       "From the environment, not editable here: "};
inline constexpr Pair kKeyThisRunOnly{
    "Klíč platí jen do ukončení aplikace, protože systémová klíčenka neodpovídá.",
    "The key is kept only until Parlova quits, because no system keyring answered."};
inline constexpr Pair kNotSaved{"Neuloženo: ", "Not saved: "};
// Asked when Save would drop the lines of parlova.conf that cannot be read.
inline constexpr Pair kReplaceDamaged{
    "Uložit i tak? Nečitelné řádky se ze souboru vypustí, ostatní zůstanou.",
    "Save anyway? The unreadable lines are left out of the file; the others stay."};
inline constexpr Pair kReplace{"Uložit bez ni&ch", "Save &without them"};
// Settings: dictating into other applications
inline constexpr Pair kTextHeading{"Hotový text", "Finished text"};
inline constexpr Pair kDesktopHeading{"Diktování do jiných aplikací",
                                      "Dictating into other applications"};
inline constexpr Pair kShortcutLabel{"Zkratka", "Shortcut"};
inline constexpr Pair kNoShortcut{"žádná", "none"};
inline constexpr Pair kTypingCheck{"Psát &text do okna, kde pracujete",
                                   "T&ype the text into the window you work in"};
inline constexpr Pair kHistoryCheck{"Ukládat &historii", "Keep a &history"};
inline constexpr Pair kTerminalEnterCheck{"&Konce řádků jako Enter v terminálech",
                                          "&Line breaks as Enter in terminals"};
inline constexpr Pair kSettingNotUnderstood{
    "Některé hodnoty v souboru parlova.conf nejsou srozumitelné; platí pro ně výchozí nastavení.",
    "Some values in parlova.conf are not understood; their defaults apply."};
// Why the shortcut and typing fields are off where the session offers neither
inline constexpr Pair kDesktopNeedsX11{
    "Zkratka a psaní do jiných aplikací nejsou v této relaci k dispozici: potřebují relaci X11.",
    "The shortcut and typing into other applications are not available in this session: they "
    "need an X11 session."};

// Settings: the services by the names users know them by; the saved value stays the id
inline constexpr Pair kServiceWebSpeech{"Google – webové rozpoznávání (výchozí)",
                                        "Google – web speech (default)"};
inline constexpr Pair kServiceCloudSpeech{"Google Cloud Speech-to-Text",
                                          "Google Cloud Speech-to-Text"};
inline constexpr Pair kServiceOpenAI{"Kompatibilní s OpenAI (např. whisper.cpp)",
                                     "OpenAI-compatible (e.g. whisper.cpp)"};
// A value the environment sets, on the lock beside its field; %1 is the variable
inline constexpr Pair kLockedBy{"Nastaveno proměnnou prostředí %1; zde to nelze změnit.",
                                "Set by the environment variable %1; it cannot be changed here."};
// Why the Model field is off; %1 is the service it belongs to
inline constexpr Pair kModelOnlyFor{"Model se volí jen u služby „%1“.",
                                    "A model is chosen only for the service “%1”."};
// Asked before Save where no keyring answered and a key would go nowhere lasting
inline constexpr Pair kNoKeyringQuestion{
    "Systémová klíčenka neodpovídá, takže klíč API bude platit jen do ukončení aplikace. "
    "Uložit i tak?",
    "No system keyring answers, so the API key will last only until Parlova quits. Save "
    "anyway?"};
inline constexpr Pair kSaveForThisRun{"Uložit &jen pro tento běh", "Save for this &run"};
inline constexpr Pair kDontSave{"&Neukládat", "&Don't save"};

// Settings: why a value is refused or a save failed, in one sentence; the library's own words
// are the details. %1 is the field's label.
inline constexpr Pair kBadText{"Pole „%1“ obsahuje řídicí nebo neplatný znak, který nelze uložit.",
                               "The field “%1” holds a control or invalid character, which "
                               "cannot be saved."};
inline constexpr Pair kBadService{"Tuto službu Parlova nezná; vyberte jednu ze seznamu.",
                                  "Parlova does not know this service; choose one from the list."};
inline constexpr Pair kBadEndpoint{
    "Adresu nelze použít. Zadejte https://server[:port][/cesta]; http:// jen pro tento počítač.",
    "The endpoint cannot be used. Enter https://host[:port][/path]; http:// only for this "
    "computer."};
inline constexpr Pair kBadCaFile{"Soubor s certifikáty CA neexistuje.",
                                 "The CA certificate file does not exist."};
inline constexpr Pair kBadShortcut{
    "Zkratka musí být jedna klávesa s Ctrl, Alt nebo Meta, nebo funkční klávesa (F1–F35).",
    "A shortcut must be one key with Ctrl, Alt or Meta, or a function key (F1–F35)."};
inline constexpr Pair kShortcutInUse{"Tuto zkratku už drží jiný program; zvolte jinou.",
                                     "Another program already holds this shortcut; choose "
                                     "another."};
inline constexpr Pair kShortcutFailed{"Tuto zkratku se nepodařilo zabrat.",
                                      "This shortcut could not be taken."};
inline constexpr Pair kBadValue{"Hodnotu pole „%1“ nelze použít.",
                                "The value of the field “%1” cannot be used."};
inline constexpr Pair kCannotWrite{"Nastavení se nepodařilo zapsat do souboru.",
                                   "The settings could not be written to their file."};
inline constexpr Pair kCannotRead{"Soubor s nastavením nelze přečíst, a proto se nepřepisuje.",
                                  "The settings file cannot be read, so it is not replaced."};
inline constexpr Pair kDamagedFile{"Některé řádky souboru parlova.conf nelze přečíst.",
                                   "Some lines of parlova.conf cannot be read."};
inline constexpr Pair kWordsName{"Vlastní slova", "Personal words"};
inline constexpr Pair kWordsUnreadable{
    "Soubor s vlastními slovy nelze přečíst; dokud ho nezměníte zde, zůstane, jak je.",
    "The personal words file cannot be read; it stays as it is unless you change it here."};
inline constexpr Pair kLastTypingFailed{"Poslední psaní do jiného okna se nezdařilo.",
                                        "The last typing into another window failed."};
inline constexpr Pair kHistoryNotKeptNow{"Historie se teď neukládá.",
                                         "The history is not being kept now."};
inline constexpr Pair kSettingsFailed{"Nastavení nelze uložit.", "The settings cannot be saved."};

// Help: what a new user needs, one topic a paragraph
inline constexpr Pair kHelpText{
    "Parlova převádí řeč na text.\n\n"
    "Diktování\n"
    "Stiskněte Poslouchat (Alt+P) a mluvte. Stop (Alt+S) nahrávání ukončí; hotový text se "
    "objeví v okně a zároveň ve schránce. Jazyk diktátu přepíná tlačítko CZ/EN.\n\n"
    "Interpunkce a řádky\n"
    "Řekněte „čárka“, „tečka“, „otazník“, „vykřičník“, „dvojtečka“, „středník“, „pomlčka“ nebo "
    "„tři tečky“. „Nový řádek“ a „nový odstavec“ zalomí text, „uvozovky“ vloží české uvozovky "
    "dole i nahoře podle souvislosti. Anglicky: comma, period, question mark, new line…\n\n"
    "Nastavení\n"
    "Menu > Nastavení: služba rozpoznávání řeči, klíč API, adresa, model, vlastní slova, "
    "zkratka a další. Vyzkoušet ověří spojení, než nastavení uložíte. Hodnotu nastavenou "
    "proměnnou prostředí označuje zámek a zde ji změnit nelze.\n\n"
    "Rozpoznávání bez internetu\n"
    "Služba „V tomto počítači (bez internetu)“ rozpoznává řeč přímo v počítači, bez klíče a "
    "bez sítě; bez zvolené služby a bez klíče se použije sama. Potřebuje model, který si "
    "jednou stáhne (nabídne ho okno při prvním diktování); nahrávka mezitím nezmizí.\n\n"
    "Klíč API\n"
    "Klíč se ukládá do systémové klíčenky, nikdy do souboru. Kde žádná klíčenka neodpovídá, "
    "platí klíč jen do ukončení aplikace. Ostatní nastavení je v souboru parlova.conf ve "
    "složce ~/.config/parlova.\n\n"
    "Diktování do jiných aplikací\n"
    "Klávesová zkratka (výchozí Ctrl+Alt+Space) spustí a zastaví poslech odkudkoli. Hotový "
    "text se pak napíše do okna, kde pracujete; klávesa Esc nebo znovu zkratka psaní "
    "zastaví. Celý text zůstane v aplikaci i ve schránce.\n\n"
    "Historie\n"
    "Menu > Historie ukáže hotové texty, každý se dá zkopírovat; historii lze smazat nebo "
    "její ukládání vypnout v Nastavení.\n\n"
    "Uložení nahrávky\n"
    "Menu > Uložit nahrávku uloží poslední nahrávku jako zvukový soubor WAV.",
    "Parlova turns speech into text.\n\n"
    "Dictating\n"
    "Press Listen (Alt+L) and speak. Stop (Alt+S) ends the recording; the finished text "
    "appears in the window and on the clipboard. The CZ/EN button switches the language.\n\n"
    "Punctuation and lines\n"
    "Say \"comma\", \"period\", \"question mark\", \"exclamation mark\", \"colon\", "
    "\"semicolon\", \"dash\" or \"ellipsis\". \"New line\" and \"new paragraph\" break the "
    "text; quotation marks follow the context.\n\n"
    "Settings\n"
    "Menu > Settings: the speech service, the API key, the endpoint, the model, personal "
    "words, the shortcut and more. Test tries the connection before you save. A value that an "
    "environment variable sets has a lock and cannot be changed there.\n\n"
    "Offline recognition\n"
    "The service \"On this computer (offline)\" recognises speech on the computer itself, "
    "with no key and no network; with no service chosen and no key it is used by itself. It "
    "needs a model, fetched once (the window offers it at the first dictation); the recording "
    "is kept meanwhile.\n\n"
    "The API key\n"
    "The key is kept in the system keyring, never in a file. Where no keyring answers, it "
    "lasts only until Parlova quits. The other settings are in parlova.conf in the folder "
    "~/.config/parlova.\n\n"
    "Dictating into other applications\n"
    "The global shortcut (Ctrl+Alt+Space by default) starts and stops listening from "
    "anywhere. The finished text is then typed into the window you work in; Escape or the "
    "shortcut again stops the typing. The whole text stays in Parlova and on the clipboard.\n\n"
    "History\n"
    "Menu > History shows the finished texts, each one can be copied; you can clear the "
    "history, or stop keeping it in Settings.\n\n"
    "Saving the recording\n"
    "Menu > Save recording saves the last recording as a WAV sound file."};

// Typing into another window, under the text area: while it goes (%1 characters typed of %2),
// and how it ended when not as planned: the first line, then the reason, then where the text is.
inline constexpr Pair kTypingProgress{"Píšu do okna: %1 z %2 znaků. Esc zastaví.",
                                      "Typing into the window: %1 of %2 characters. Esc stops it."};
inline constexpr Pair kTypingStopped{"Psaní skončilo po %1 z %2 znaků",
                                     "Typing stopped after %1 of %2 characters"};
inline constexpr Pair kNothingTyped{"Nic se nenapsalo", "Nothing was typed"};
inline constexpr Pair kBecauseCancelled{", protože jste psaní zastavili.", ": you stopped it."};
inline constexpr Pair kBecauseFocusLost{": okno přestalo být aktivní.",
                                        ": the window lost the keyboard focus."};
inline constexpr Pair kBecauseWindowGone{": okno se zavřelo nebo skrylo.",
                                         ": the window was closed or hidden."};
inline constexpr Pair kBecauseKeysHeld{": klávesy zůstaly stisknuté déle než 3 s.",
                                       ": keys were still held down after 3 s."};
inline constexpr Pair kBecauseFailed{": psaní selhalo.", ": typing failed."};
inline constexpr Pair kSomeKeysMissing{
    "Některé znaky nebylo čím napsat. Celý text je v aplikaci Parlova a ve schránce.",
    "Some characters had no key to type them with. The whole text is in Parlova and on the "
    "clipboard."};
inline constexpr Pair kBecauseNoWindow{": žádné okno nebylo aktivní.",
                                       ": no window had the keyboard focus."};
inline constexpr Pair kWholeTextKept{" Celý text je v aplikaci Parlova a ve schránce.",
                                     " The whole text is in Parlova and on the clipboard."};
inline constexpr Pair kTooLongToType{
    "Text je delší než 20\u00A0000 znaků, a proto se nepsal. Je ve schránce.",
    "The text is longer than 20,000 characters, so it was not typed. It is on the clipboard."};

// The cue outside the window: the tray icon's tip and menu, and the window's title where there
// is no tray ("Parlova – Poslouchám").
inline constexpr Pair kCueIdle{"Připraveno", "Ready"};
inline constexpr Pair kCueListening{"Poslouchám", "Listening"};
inline constexpr Pair kCueThinking{"Přemýšlím", "Thinking"};
inline constexpr Pair kCueFailed{"Chyba", "Failed"};
inline constexpr Pair kOpenWindow{"Otevřít okno", "Open the window"};
inline constexpr Pair kSoundCheck{"Zvuk při začátku a konci po&slechu",
                                  "&A sound when listening starts and stops"};

// Settings: the recogniser built into Parlova
inline constexpr Pair kOfflineService{"V tomto počítači (bez internetu)",
                                      "On this computer (offline)"};
inline constexpr Pair kLocalModelLabel{"Model pro rozpoznávání bez internetu", "Offline model"};
inline constexpr Pair kRecommended{" (doporučeno)", " (recommended)"};
inline constexpr Pair kLocalPunctuation{"&Interpunkci doplní rozpoznávač",
                                        "Let the recogniser &punctuate"};
inline constexpr Pair kChooseModelFile{"V&ybrat soubor…", "Choose a &file…"};
inline constexpr Pair kModelFileTitle{"Vybrat soubor modelu", "Choose a model file"};
inline constexpr Pair kModelFileFilter{"Modely (*.bin);;Všechny soubory (*)",
                                       "Models (*.bin);;All files (*)"};
inline constexpr Pair kModelPresent{"Model je v tomto počítači.", "The model is on this computer."};
inline constexpr Pair kModelAbsent{"Model ještě není stažený.", "The model is not downloaded yet."};
// %1: the size in MB
inline constexpr Pair kDownloadThisModel{"Stáhn&out model (%1 MB)", "Download the &model (%1 MB)"};
inline constexpr Pair kStopDownload{"Př&erušit stahování", "Stop downloadin&g"};
// A model file of the user's own: %1 its size ("small"), %2 which languages, %3 MB
inline constexpr Pair kOwnModel{"Vlastní soubor: model %1, %2, %3 MB.",
                                "A file of your own: model %1, %2, %3 MB."};
inline constexpr Pair kMultilingual{"vícejazyčný", "multilingual"};
inline constexpr Pair kEnglishOnly{"jen anglický (česky nerozumí)",
                                   "English only (it cannot recognise Czech)"};
inline constexpr Pair kOwnModelMissing{"Soubor modelu tu není nebo ho nelze použít.",
                                       "The model file is not there or cannot be used."};
inline constexpr Pair kNotAModel{"Tento soubor nelze použít jako model.",
                                 "This file cannot be used as a model."};
inline constexpr Pair kSetByVariable{"Nastaveno proměnnou prostředí ",
                                     "Set by the environment variable "};

// Settings: the finished text
inline constexpr Pair kCzechNbsp{"&Pevné mezery po jednopísmenných slovech",
                                 "&Non-breaking spaces after one-letter words"};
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
inline constexpr Pair kVersionLabel{"Verze ", "Version "};  // followed by the version number
inline constexpr Pair kRights{"© 2026 autoři Parlovy", "© 2026 Parlova contributors"};
inline constexpr const char* kSiteText = "&parlova.org";
inline constexpr const char* kSiteUrl = "https://parlova.org";
inline constexpr Pair kClose{"&Zavřít", "&Close"};

// History
inline constexpr Pair kCopy{"Kopírovat", "Copy"};
inline constexpr Pair kClearHistory{"&Smazat historii", "C&lear history"};
// Asked before Clear removes anything
inline constexpr Pair kClearQuestion{"Smazat celou historii? Tento krok nelze vrátit.",
                                     "Clear the whole history? This cannot be undone."};
inline constexpr Pair kClearConfirm{"&Smazat", "&Delete"};
// A Copy button says so for a moment after it was pressed
inline constexpr Pair kCopied{"Zkopírováno", "Copied"};
inline constexpr Pair kHistoryEmpty{"Historie je prázdná.", "The history is empty."};
inline constexpr Pair kHistoryOff{"Ukládání historie je vypnuté.",
                                  "Keeping a history is turned off."};
inline constexpr Pair kHistoryDamaged{"Nečitelné řádky souboru (vynechány): ",
                                      "Unreadable lines in the file (skipped): "};
// The History list: the button that copies the selected entry, the note while the file is
// read, the mark of an entry kept cut, and what a screen reader calls the list.
inline constexpr Pair kCopySelected{"&Kopírovat", "Co&py"};
inline constexpr Pair kHistoryLoading{"Načítám historii…", "Reading the history…"};
inline constexpr Pair kHistoryCut{"uloženo jen prvních 1 MB", "only the first 1 MB kept"};
inline constexpr Pair kHistoryListName{"Uložené texty", "Kept texts"};
// A finished text over 1 MB: refused before it reaches the text area, clipboard or history.
inline constexpr Pair kErrTextTooLong{"Služba vrátila text delší než 1 MB, a proto byl odmítnut.",
                                      "The service returned a text over 1 MB, so it was refused."};

}  // namespace parlova::texts
