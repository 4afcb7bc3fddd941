/*
 * Drives SerialNumberBox by hand: TextChanged marks an edit, and FocusLost turns the typed text
 * and the last received number into a command, a text to show again, or neither. Each table row
 * gets a fresh box; the checks at the end share one box, so their order matters.
 */
#include "mainwindow/SerialNumberBox.h"

#include <gtest/gtest.h>

TEST(SerialNumberBox, OnlyEditedSerialNumbersAreSent) {
    struct Case {
        const char *typed;
        const char *sent; // nullptr: nothing, and the box shows the last received number
    };
    // Halves round to the even number: 4711.5 and 4712.5 both give 4712. The limit applies after
    // rounding, so 99999999.5 becomes 100000000 and is refused.
    const Case cases[] = {
        {"4711", "ssn 4711\r"},
        {"4711.6", "ssn 4712\r"},
        {"4712.5", "ssn 4712\r"},
        {"4711.5", "ssn 4712\r"},
        {" 12ab", "ssn 12\r"},
        {"0", "ssn 0\r"},
        {"99999999", "ssn 99999999\r"},
        {"99999999.5", nullptr},
        {"100000000", nullptr},
        {"abc", nullptr},
        {"", nullptr},
        {"-5", nullptr},
        {".5", nullptr},
        {"1e12", nullptr},
        {"99999999999999999999999", nullptr},
    };
    for (const Case &k : cases) {
        SerialNumberBox box(QStringLiteral("ssn "));
        box.TextChanged();
        const SerialNumberBox::Outcome out = box.FocusLost(QString::fromLatin1(k.typed), QStringLiteral("1234"));
        if (k.sent) {
            EXPECT_EQ(out.command.value_or(QStringLiteral("<none>")), QString::fromLatin1(k.sent)) << k.typed;
            EXPECT_FALSE(out.text.has_value()) << k.typed;
        } else {
            EXPECT_FALSE(out.command.has_value()) << k.typed;
            EXPECT_EQ(out.text.value_or(QString()), QStringLiteral("1234")) << k.typed;
        }
        // A refused text uses up the edit as well.
        EXPECT_FALSE(box.Edited());
    }

    // Leaving a box that was not edited, or that code filled, sends nothing.
    SerialNumberBox box(QStringLiteral("smn "));
    EXPECT_FALSE(box.FocusLost(QStringLiteral("55"), {}).command.has_value());
    box.TextChanged();
    // Filled withdraws the edit marked just before.
    box.Filled();
    EXPECT_FALSE(box.FocusLost(QStringLiteral("55"), {}).command.has_value());
    box.TextChanged();
    EXPECT_EQ(box.FocusLost(QStringLiteral("55"), {}).command, QStringLiteral("smn 55\r"));
    EXPECT_FALSE(box.FocusLost(QStringLiteral("55"), {}).command.has_value());
}
