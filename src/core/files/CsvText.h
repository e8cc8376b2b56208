#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// Comma-separated values as spreadsheets save them (RFC 4180). A field in double quotes may hold
// commas, line ends and quotes (doubled: "" for one), and is taken exactly as it stands; a field
// outside quotes is taken without its surrounding spaces. Lines end in CRLF, LF or CR. A blank
// line is no record. A record that starts with the comment mark, when one is given, is skipped to
// its line's end.
class CsvText
{
public:
    struct Record
    {
        int line = 0; // the line of the text the record starts on, from 1
        QStringList fields;
    };

    // False with *error ("line 7: …") where the text is not CSV: a quote that is not closed (the
    // line it opened on), or text after a closing quote.
    static bool parse(const QString &text, std::vector<Record> *records, QString *error,
                      QChar commentMark = QChar());
    // One record as parse() reads it back: a field with a comma, a quote, a line end, spaces at
    // either end or a leading comment mark is quoted. No line end.
    static QString record(const QStringList &fields);
};
