#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QApplication;
class QPushButton;

namespace parlova {

// The one look of the app: a dark palette of its own on the Fusion style, the same on every
// desktop whatever it prefers.
namespace theme {
inline const QColor kBackground{0x1b, 0x1c, 0x20};
inline const QColor kSurface{0x24, 0x26, 0x2b};
inline const QColor kForeground{0xe8, 0xe9, 0xec};
inline const QColor kMuted{0x8d, 0x91, 0x9a};
inline const QColor kPrimary{0x2f, 0x7c, 0xf6};
inline const QColor kError{0xe2, 0x48, 0x4d};
inline const QColor kShadow{0x00, 0x00, 0x00, 0xa6};
}  // namespace theme

// Sets the Fusion style, the dark palette and the style sheet on the application.
void ApplyTheme(QApplication& app);

// The app's named icons, drawn in the theme's foreground colour.
enum class IconName { Menu, MediaRecord, MediaStop };
QIcon ThemeIcon(IconName name);

// How strongly a button asks for attention: Medium is the plain button, High is filled with the
// primary colour, Danger with the error colour.
enum class Importance { Medium, High, Danger };
void SetImportance(QPushButton* button, Importance importance);
Importance ImportanceOf(const QPushButton* button);

}  // namespace parlova
