/*
 * Checks CsvText::parse, which turns text into records, each holding the line it starts on and its
 * fields. The first test walks a table of accepted inputs, with '#' passed as the comment
 * character. The second walks inputs that parse must refuse, with an error that starts with the
 * line at fault.
 */
#include <gtest/gtest.h>

#include "files/CsvText.h"

namespace {

// Records as spreadsheets write them, each with the line it starts on.
TEST(CsvText, ReadsRecordsAsSpreadsheetsWriteThem)
{
    struct Case
    {
        const char *name;
        QString text;
        std::vector<CsvText::Record> records;
    };
    const std::vector<Case> cases = {
        {"plain, spaces around fields", " a , b ,c\n", {{1, {"a", "b", "c"}}}},
        {"quoted, spaces inside kept", "\" a \",\"b,c\"\n", {{1, {" a ", "b,c"}}}},
        {"doubled quotes", "\"say \"\"hi\"\"\",\"\"\"\"\n", {{1, {"say \"hi\"", "\""}}}},
        {"empty fields kept", "a,,\"\",\n", {{1, {"a", "", "", ""}}}},
        {"CRLF, CR and LF", "a\r\nb\rc\nd", {{1, {"a"}}, {2, {"b"}}, {3, {"c"}}, {4, {"d"}}}},
        {"blank lines are none", "\n\r\na\n\n", {{3, {"a"}}}},
        {"a quoted line end counts",
         "\"x\ny\",1\r\n\"p\r\nq\"\nz",
         {{1, {"x\ny", "1"}}, {3, {"p\r\nq"}}, {5, {"z"}}}},
        {"a comment, quotes and all", "# \"not closed\na", {{2, {"a"}}}},
        {"a quote inside a plain field", "a\"b,c\n", {{1, {"a\"b", "c"}}}},
        {"only a comma", ",\n", {{1, {"", ""}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CsvText::Record> records;
        QString error;
        // The fourth argument is the comment character; the refusal test passes none.
        ASSERT_TRUE(CsvText::parse(c.text, &records, &error, QLatin1Char('#'))) << error.toStdString();
        // The sizes are checked before indexing, so a short result stops this case instead of
        // reading past its end.
        ASSERT_EQ(records.size(), c.records.size());
        for (std::size_t index = 0; index < records.size(); ++index) {
            EXPECT_EQ(records[index].line, c.records[index].line) << index;
            EXPECT_EQ(records[index].fields, c.records[index].fields) << index;
        }
    }
}

// What is not CSV is refused with the line at fault.
TEST(CsvText, RefusesWhatIsNotCsvWithItsLine)
{
    const struct
    {
        const char *name;
        QString text;
        const char *error;
    } cases[] = {
        {"a quote not closed", "a\nb,\"c\nd\ne\n", "line 2: a quoted field is not closed"},
        {"text after a closing quote", "a\n\"b\"c,d\n", "line 2: text after a quoted field's closing quote"},
        {"after a field over lines", "\"a\n\nb\"\n\"c\"x\n",
         "line 4: text after a quoted field's closing quote"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CsvText::Record> records;
        QString error;
        EXPECT_FALSE(CsvText::parse(c.text, &records, &error));
        // Only the start of the message is fixed; anything after it is free.
        EXPECT_TRUE(error.startsWith(QLatin1String(c.error))) << error.toStdString();
    }
}

} // namespace
