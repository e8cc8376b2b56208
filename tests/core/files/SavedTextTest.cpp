#include <gtest/gtest.h>

#include "files/SavedText.h"

namespace {

// Where well-formed UTF-8 ends: the first byte of a sequence that is cut, overlong, a surrogate
// or past U+10FFFF.
TEST(SavedText, FindsTheFirstByteThatIsNotUtf8)
{
    const struct
    {
        QByteArray bytes;
        qsizetype offset;
    } cases[] = {
        {"plain ASCII", -1},
        {"\xE7\x94\xB5\xE8\xB0\x83.bin", -1}, // 电调.bin
        {"\xF0\x9F\x94\xA7", -1},             // a four-byte character
        {"ab\xB5\xE7\xB5\xF7.bin", 2},        // code page 936, not UTF-8
        {"a\xC0\xAF", 1},                     // an overlong '/'
        {"a\xED\xA0\x80", 1},                 // a surrogate
        {"a\xF4\x90\x80\x80", 1},             // past U+10FFFF
        {"abc\xE7\x94", 3},                   // cut at the end
        {"\xE7\x94"
         "a",
         0}, // cut in the middle
        {"\xFF", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        EXPECT_EQ(SavedText::firstNonUtf8(c.bytes), c.offset);
    }
}

TEST(SavedText, DecodesUtf8WithoutItsByteOrderMark)
{
    QString text;
    qsizetype bad = -1;
    ASSERT_TRUE(SavedText::decode("\xEF\xBB\xBF\xE7\x94\xB5,1", &text, &bad));
    EXPECT_EQ(text, QString::fromUtf8("\xE7\x94\xB5,1"));
}

} // namespace
