#include <gtest/gtest.h>

#include "text/text_processor.h"

TEST(TextProcessor, EmptyStaysEmpty) {
    parlova::TextProcessor tp;
    EXPECT_EQ(tp.Process("", "cs-CZ"), "");
}
