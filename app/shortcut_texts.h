#pragma once

// The texts of the help under the Settings dialog's shortcut field (shortcut_help.cpp), where
// the desktop rather than Parlova holds the shortcut: beside texts.h, with the same rules. %1 is
// the command `/path/to/parlova --toggle` unless a comment says otherwise.

#include "app/texts.h"

namespace parlova::texts {

// GNOME: the button, what it does, and what came of it
inline constexpr Pair kGnomeAdd{"Přidat do klávesových zkratek &GNOME",
                                "Add to &GNOME keyboard shortcuts"};
inline constexpr Pair kGnomeRemove{"Odebrat z klávesových zkratek &GNOME",
                                   "Remove from &GNOME keyboard shortcuts"};
inline constexpr Pair kGnomeHelp{
    "V GNOME na Waylandu zkratku drží GNOME, ne Parlova. Tlačítko ji přidá do klávesových "
    "zkratek GNOME s příkazem %1.",
    "On GNOME with Wayland, GNOME holds the shortcut, not Parlova. The button adds it to GNOME's "
    "keyboard shortcuts with the command %1."};
// %1: the keys as GNOME writes them ("<Control><Alt>space")
inline constexpr Pair kGnomeAdded{"Parlova je v klávesových zkratkách GNOME (%1).",
                                  "Parlova is in GNOME's keyboard shortcuts (%1)."};
inline constexpr Pair kGnomeRemoved{"Parlova už v klávesových zkratkách GNOME není.",
                                    "Parlova is no longer in GNOME's keyboard shortcuts."};
inline constexpr Pair kGnomeMissing{
    "Klávesové zkratky GNOME odsud nastavit nelze: chybí jejich schéma GSettings, které "
    "instaluje gnome-settings-daemon.",
    "GNOME's keyboard shortcuts cannot be set from here: their GSettings schema, which "
    "gnome-settings-daemon installs, is missing."};
inline constexpr Pair kGnomeFailed{"Klávesové zkratky GNOME se nepodařilo změnit.",
                                   "GNOME's keyboard shortcuts could not be changed."};
// Refusals of the shortcut in the field above; %1: GNOME or sway
inline constexpr Pair kChooseShortcutFirst{"Nejdřív nahoře zvolte zkratku.",
                                           "Choose a shortcut above first."};
inline constexpr Pair kCannotWriteShortcut{"Tuto zkratku nelze pro %1 zapsat; zvolte jinou.",
                                           "This shortcut cannot be written for %1; choose "
                                           "another."};

// KDE Plasma: the way through System Settings
inline constexpr Pair kKdeHelp{
    "V KDE Plasma na Waylandu zkratku drží KDE, ne Parlova. V Nastavení systému › Klávesnice › "
    "Zkratky (v Plasmě 5 jen Zkratky) zvolte Přidat nový › Příkaz nebo skript…, zadejte příkaz "
    "%1 a přiřaďte mu zkratku.",
    "On KDE Plasma with Wayland, KDE holds the shortcut, not Parlova. In System Settings › "
    "Keyboard › Shortcuts (in Plasma 5 just Shortcuts) choose Add New › Command or Script…, "
    "enter the command %1 and give it a shortcut."};

// sway: the line for its configuration (what a screen reader says it is), and the button that
// copies it
inline constexpr Pair kSwayHelp{
    "Ve sway zkratku drží sway, ne Parlova. Přidejte tento řádek do jeho konfigurace "
    "(~/.config/sway/config) a načtěte ji znovu (swaymsg reload):",
    "In sway, sway holds the shortcut, not Parlova. Add this line to its configuration "
    "(~/.config/sway/config) and reload it (swaymsg reload):"};
inline constexpr Pair kSwayLineName{"Řádek pro konfiguraci sway",
                                    "The line for sway's configuration"};
inline constexpr Pair kCopyLine{"Zk&opírovat do schránky", "Copy to clip&board"};

// Any other Wayland desktop
inline constexpr Pair kOtherWaylandHelp{
    "V této relaci Waylandu zkratku drží prostředí, ne Parlova. V jeho nastavení klávesnice "
    "přiřaďte zkratku příkazu %1.",
    "In this Wayland session the desktop holds the shortcut, not Parlova. Bind the command %1 "
    "to a key in its keyboard settings."};

// Why the typing fields are off in a Wayland session whose compositor offers no virtual keyboard
inline constexpr Pair kTypingUnavailable{"Psaní do jiných aplikací tato relace nedovoluje.",
                                         "This session does not allow typing into other "
                                         "applications."};

}  // namespace parlova::texts
