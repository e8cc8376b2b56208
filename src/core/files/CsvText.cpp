/*
 * Parses comma-separated text into records that carry the line each starts on, and writes one
 * record back so that parse reads it unchanged. A Reader walks the text by position and line
 * count. parse drives it one field at a time, taking the quoted or unquoted path by the first
 * character after blanks, and ends a record at the first character that is not a comma. record
 * quotes exactly the fields that the unquoted path would trim, split or skip.
 */
#include "files/CsvText.h"

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool isLineEnd(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// Reads the text one field at a time, counting lines.
class Reader
{
public:
    explicit Reader(const QString &text) : m_text(text) {}

    bool atEnd() const { return m_pos >= m_text.size(); }
    QChar peek() const { return atEnd() ? QChar() : m_text.at(m_pos); }
    int line() const { return m_line; }

    void skipBlanks()
    {
        while (!atEnd() && isBlank(peek()))
            ++m_pos;
    }

    // Past one line end (CRLF, LF or CR), if one is here.
    void skipLineEnd()
    {
        if (peek() == QLatin1Char('\r'))
            ++m_pos;
        else if (peek() != QLatin1Char('\n'))
            return;
        if (peek() == QLatin1Char('\n'))
            ++m_pos;
        ++m_line;
    }

    void skipLine()
    {
        while (!atEnd() && !isLineEnd(peek()))
            ++m_pos;
        skipLineEnd();
    }

    QString unquoted()
    {
        const qsizetype start = m_pos;
        // Stops before a comma or line end without taking it, so parse sees what ended the field.
        while (!atEnd() && peek() != QLatin1Char(',') && !isLineEnd(peek()))
            ++m_pos;
        return m_text.mid(start, m_pos - start).trimmed();
    }

    // The field after its opening quote; false at the text's end before its closing quote.
    bool quoted(QString *field)
    {
        // Steps over the opening quote; the caller has seen it with peek().
        ++m_pos;
        for (;;) {
            if (atEnd())
                return false;
            const QChar c = m_text.at(m_pos++);
            if (c == QLatin1Char('"')) {
                // A doubled quote stands for one: the second is skipped and the first is appended
                // below; a single quote closes the field.
                if (peek() != QLatin1Char('"'))
                    return true;
                ++m_pos;
            } else if (c == QLatin1Char('\n') || (c == QLatin1Char('\r') && peek() != QLatin1Char('\n'))) {
                ++m_line;
            }
            field->append(c);
        }
    }

    void skipComma() { ++m_pos; }

private:
    // A reference: the Reader must not outlive the text it was given.
    const QString &m_text;
    qsizetype m_pos = 0;
    int m_line = 1;
};

} // namespace

bool CsvText::parse(const QString &text, std::vector<Record> *records, QString *error, QChar commentMark)
{
    // On failure *records keeps the records read before the error.
    records->clear();
    Reader reader(text);
    while (!reader.atEnd()) {
        Record record;
        record.line = reader.line();
        // The mark is only looked for at the record's very first character, so " #x" is read as
        // data.
        if (!commentMark.isNull() && reader.peek() == commentMark) {
            reader.skipLine();
            continue;
        }
        // One flag per field, so that a lone "" is told apart from an empty line below.
        std::vector<bool> quoted;
        for (;;) {
            reader.skipBlanks();
            if (reader.peek() == QLatin1Char('"')) {
                const int opened = reader.line();
                QString field;
                if (!reader.quoted(&field)) {
                    *error = QStringLiteral("line %1: a quoted field is not closed").arg(opened);
                    return false;
                }
                reader.skipBlanks();
                // After the closing quote only blanks, then a comma, a line end or the end may
                // follow: "ab"c fails here.
                if (!reader.atEnd() && reader.peek() != QLatin1Char(',') && !isLineEnd(reader.peek())) {
                    *error = QStringLiteral("line %1: text after a quoted field's closing quote; a quote "
                                            "inside quotes is written twice (\"\")")
                                 .arg(reader.line());
                    return false;
                }
                record.fields.append(field);
                quoted.push_back(true);
            } else {
                record.fields.append(reader.unquoted());
                quoted.push_back(false);
            }
            // Anything but a comma here is a line end or the text's end, which closes the record.
            if (reader.peek() != QLatin1Char(','))
                break;
            reader.skipComma();
        }
        reader.skipLineEnd();
        // Only a single unquoted empty field is blank: an empty line or one of spaces. A line
        // holding "" or a lone comma is a record.
        const bool blank =
            record.fields.size() == 1 && !quoted.front() && record.fields.constFirst().isEmpty();
        if (!blank)
            records->push_back(std::move(record));
    }
    return true;
}

QString CsvText::record(const QStringList &fields)
{
    QStringList texts;
    for (const QString &field : fields) {
        // A leading # is quoted because parse skips a record whose first character is the comment
        // mark. An empty list, or a single empty field, gives "", which parse reads back as no
        // record.
        const bool quoted = field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) ||
                            field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r')) ||
                            field.startsWith(QLatin1Char('#')) || field.trimmed() != field;
        texts << (quoted
                      ? QLatin1Char('"') + QString(field).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
                            QLatin1Char('"')
                      : field);
    }
    return texts.join(QLatin1Char(','));
}
