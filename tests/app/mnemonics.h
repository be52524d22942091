#pragma once

// Mnemonics as a screen offers them: every button, check box and menu item of one screen has
// one, and no two share one.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QKeySequence>
#include <QMap>
#include <QStringList>
#include <QWidget>

#include "app/qt_text.h"

namespace parlova::testing {

inline ::testing::AssertionResult UniqueMnemonics(const QStringList& texts) {
    QMap<int, QString> taken;
    for (const QString& text : texts) {
        const QKeySequence key = QKeySequence::mnemonic(text);
        if (key.isEmpty()) {
            return ::testing::AssertionFailure() << "no mnemonic: " << text.toStdString();
        }
        const int code = key[0].toCombined();
        if (taken.contains(code)) {
            return ::testing::AssertionFailure()
                   << text.toStdString() << " shares its mnemonic with "
                   << taken[code].toStdString();
        }
        taken[code] = text;
    }
    return ::testing::AssertionSuccess();
}

// The texts of every button under `screen`, shown or hidden.
inline QStringList ButtonTexts(QWidget* screen) {
    QStringList texts;
    for (auto* button : screen->findChildren<QAbstractButton*>()) {
        if (!button->text().isEmpty()) {
            texts << button->text();
        }
    }
    return texts;
}

}  // namespace parlova::testing
