#include "core/Log.h"
#include "core/CoreContext.h"
#include "platform/KeptBytes.h"
#include "support/TempEnv.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Outside text in a log line: each control character comes out as "\x" and two hex digits, so the line stays one
// line with no NUL in it; everything else comes out as the ANSI text it was.
TEST(LogLine, ControlCharactersAreEscapedAndPlainTextStays) {
    const QString kept = KeptBytes::decode(QByteArray("\xe4-folder")); // a folder's name in another code page
    const struct Case {
        QString text;
        QByteArray line;
    } cases[] = {
        {QStringLiteral("Messung 1 vom Montag.csv"), "Messung 1 vom Montag.csv"},
        {QStringLiteral("Größe Maß € ½ é.xml"), "Gr\xf6\xdf"
                                                "e Ma\xdf \x80 \xbd \xe9.xml"},
        {QStringLiteral("C:\\Temp\\a \"quoted\" %NAME% 'x'"), "C:\\Temp\\a \"quoted\" %NAME% 'x'"},
        {kept, "\xe4-folder"},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), "a\\x00b"},
        {QStringLiteral("x\n17.12.2026 10:00:00: mMain.Main.Info: forged line"),
         "x\\x0a17.12.2026 10:00:00: mMain.Main.Info: forged line"},
        {QStringLiteral("cr\r lf\r\n tab\t esc\x1b"
                        " del\x7f"),
         "cr\\x0d lf\\x0d\\x0a tab\\x09 esc\\x1b del\\x7f"},
        {QStringLiteral("next") + QChar(0x85) + QStringLiteral("csi") + QChar(0x9b), "next\\x85csi\\x9b"},
        // The same controls as bytes of a name in another code page, and the first and last of them; the byte past
        // them is a letter of that code page.
        {KeptBytes::decode(QByteArray("next\x85"
                                      "csi\x9b")),
         "next\\x85csi\\x9b"},
        {KeptBytes::decode(QByteArray("\x80\x9f\xa0-\xff")), "\\x80\\x9f\xa0-\xff"},
        // A character past U+FFFF whose second half has a kept byte's value is no byte.
        {QString::fromUcs4(U"\U00010085"), "??"},
        {QString(), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(LogLineBytes(c.text), c.line + "\r\n");
    }
}

// Every line the program logs goes through the escape: a text with line breaks and a NUL is one line of the file.
TEST(LogLine, ProgramLogKeepsOneLineForEachCall) {
    TempEnv env;
    CoreContext ctx(QStringLiteral("test.log"));
    ctx.LogFolder = env.path();
    ctx.WriteLog(QStringLiteral("first: a") + QChar(0) + QStringLiteral("b\r\nforged: line"));
    ctx.WriteLog(QStringLiteral("second"));
    QFile f(env.path() + QStringLiteral("/test.log"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("first: a\\x00b\\x0d\\x0aforged: line\r\nsecond\r\n"));
}

} // namespace
