#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace parlova {

// Texts cross into Qt here. Everything outside Qt (the texts table, transcripts, error
// messages) is UTF-8.
inline QString Q(const char* utf8) {
    return QString::fromUtf8(utf8);
}
inline QString Q(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
inline QString Q(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// A button's or menu item's text without its mnemonic mark ("&Historie" -> "Historie"), for a
// label or title that says the same.
inline QString Plain(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}
inline QString Plain(const char* utf8) {
    return Plain(QString::fromUtf8(utf8));
}

// Gives a widget (or any object) its objectName, the name tests find it by, and returns it.
template <class W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace parlova
