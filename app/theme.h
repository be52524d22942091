#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QApplication;
class QPainter;
class QPushButton;
class QRect;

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
inline const QColor kButton{0x2d, 0x2f, 0x35};  // plain buttons and other raised controls
inline const QColor kBorder{0x3b, 0x3e, 0x46};  // hairlines round buttons, the text area, dialogs
inline const QColor kShadow{0x00, 0x00, 0x00, 0xa6};
inline const QColor kPanel{0x26, 0x28, 0x2e};  // dialogs
}  // namespace theme

// Sets the style (Fusion with the app's own buttons and panels) and the dark palette.
void ApplyTheme(QApplication& app);

// A rounded panel with a hairline border, as the text area and the dialogs are drawn.
void DrawPanel(QPainter* painter, const QRect& rect, const QColor& fill, const QColor& border,
               qreal radius);

// The app's named icons, drawn in the theme's foreground colour.
enum class IconName { Menu, MediaRecord, MediaStop, Lock };
QIcon ThemeIcon(IconName name);

// How strongly a button asks for attention: Medium is the plain button, High is filled with the
// primary colour, Danger with the error colour.
enum class Importance { Medium, High, Danger };
void SetImportance(QPushButton* button, Importance importance);
Importance ImportanceOf(const QPushButton* button);

}  // namespace parlova
