#pragma once

class QString;
class QWidget;

namespace parlova {

// The window's small dialogs: a title, a text and Close, each a window of its own modal to
// `window` (DialogWindow), in the language of the moment, and gone once closed.

// The name, version, rights notice and a link to the web site.
void ShowAboutBox(QWidget* window, bool czech);
// What the application does, in the language of the moment, in a body of 300 x 300.
void ShowHelpBox(QWidget* window, bool czech);
// A message, such as why a recording could not be saved.
void ShowMessageBox(QWidget* window, const QString& text, bool czech);

}  // namespace parlova
