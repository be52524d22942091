#pragma once

class QString;
class QWidget;

namespace parlova {

// The window's small in-window dialogs: a title, a text and Close. Each is shown over `window`
// with `content` (the window's own widgets) disabled behind it, and goes once closed.

// The name, version, rights notice and a link to the web site.
void ShowAboutBox(QWidget* window, QWidget* content);
// What the application does, in the language of the moment, in a body of 300 x 300.
void ShowHelpBox(QWidget* window, QWidget* content, bool czech);
// A message, such as why a recording could not be saved.
void ShowMessageBox(QWidget* window, QWidget* content, const QString& text);

}  // namespace parlova
