#pragma once

#include <QString>
#include <string>

namespace parlova {

// Texts cross into Qt here. Everything outside Qt (the texts table, transcripts, error
// messages) is UTF-8.
inline QString Q(const char* utf8) {
    return QString::fromUtf8(utf8);
}
inline QString Q(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

}  // namespace parlova
