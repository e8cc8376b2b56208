/*
 * Parses one bench line into a BenchCommand. The line loses everything from its first '#', is
 * split on blanks, and its first word picks wait, plug or pull. For plug and pull, the second word
 * is the ID and the rest are NAME=VALUE settings. Each setting is checked against the names that
 * command allows, then parsed by parseSetting straight into command.plug. The first problem met
 * stops the parse; its reason names the command word, and quoted() keeps any echoed input short
 * and printable.
 */
#include "sim/BenchCommand.h"

#include "protocol/ReplyText.h"
#include "sim/SimCommandLine.h"

#include <QRegularExpression>
#include <QStringList>

#include <set>

namespace {

// What a reason quotes of the line: short, and without control characters that would upset a
// terminal.
QString quoted(const QString &text)
{
    // Example: a 50-character word is shown as its first 40 characters and "...", all inside
    // double quotes.
    constexpr int kMaxQuoted = 40;
    QString shown = text.left(kMaxQuoted);
    for (QChar &c : shown) {
        // Tabs, escapes and other control characters each become '?', so a quoted word stays on
        // one terminal line.
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    }
    if (text.size() > kMaxQuoted)
        shown += QStringLiteral("...");
    return QStringLiteral("\"%1\"").arg(shown);
}

bool parseId(const QString &text, uint8_t &id)
{
    qint64 value = 0;
    // 255 is outside the range, so the broadcast ID is refused here.
    if (!SimCommandLine::parseInteger(text, 0, 254, value))
        return false;
    id = static_cast<uint8_t>(value);
    return true;
}

// A device type: any but the PC's (128) and the broadcast's (255).
bool parseType(const QString &text, uint8_t &type)
{
    qint64 value = 0;
    // PC names the PC's type; 255 is already outside the range.
    if (!SimCommandLine::parseInteger(text, 0, 254, value) || value == PC)
        return false;
    type = static_cast<uint8_t>(value);
    return true;
}

bool parseMs(const QString &text, int &ms)
{
    qint64 value = 0;
    // The value is written only on success, so a bad value leaves the field as it was.
    if (!SimCommandLine::parseInteger(text, 0, BenchCommand::kMaxMs, value))
        return false;
    ms = static_cast<int>(value);
    return true;
}

bool parseRefusals(const QString &text, SimPlug &plug)
{
    // Empty pieces are kept by split, so "request,,end" fails on its empty middle piece. A name
    // given twice, as in "request,request", just sets its flag again.
    for (const QString &what : text.split(QLatin1Char(','))) {
        if (what == QLatin1String("request"))
            plug.refuseRequests = true;
        else if (what == QLatin1String("chunk"))
            plug.refuseChunks = true;
        else if (what == QLatin1String("end"))
            plug.refuseEnds = true;
        else
            return false;
    }
    return true;
}

// One NAME=VALUE of a plug; the empty text when it is good, else why not.
QString parseSetting(const QString &name, const QString &value, SimPlug &plug)
{
    // Builds the reason for a value that does not parse, e.g. "boot=: expected milliseconds from 0
    // to 3600000, not \"x\"".
    const auto expected = [&](const char *what) {
        return QStringLiteral("%1=: expected %2, not %3").arg(name, QLatin1String(what), quoted(value));
    };
    uint32_t version = 0;
    std::array<uint8_t, 4> cpuId{};
    qint64 number = 0;
    if (name == QLatin1String("cpu")) {
        if (!SimCommandLine::parseCpuId(value, cpuId))
            return expected("a CPU ID of 4 bytes in hexadecimal like C0-DE-00-07");
        plug.cpuId = cpuId;
    } else if (name == QLatin1String("app") || name == QLatin1String("loader") ||
               name == QLatin1String("flashed-app")) {
        if (!ReplyText::parseVersion(value, version))
            return expected("a version like 2.3.0.1");
        // Selects which optional version field the parsed version goes into, so all three names
        // share one parse.
        std::optional<uint32_t> &field = name == QLatin1String("app")      ? plug.appVersion
                                         : name == QLatin1String("loader") ? plug.loaderVersion
                                                                           : plug.flashedAppVersion;
        field = version;
    } else if (name == QLatin1String("boot")) {
        if (!parseMs(value, plug.bootMs))
            return expected("milliseconds from 0 to 3600000");
    } else if (name == QLatin1String("type")) {
        if (!parseType(value, plug.type))
            return expected("a device type from 0 to 254 other than 128 (the PC)");
    } else if (name == QLatin1String("refuse")) {
        if (!parseRefusals(value, plug))
            return expected("request, chunk or end, or several of them separated by commas");
    } else if (name == QLatin1String("pull-after-chunk")) {
        // The bounds cover the whole uint32_t range, so the cast below cannot truncate.
        if (!SimCommandLine::parseInteger(value, 0, 0xFFFFFFFFll, number))
            return expected("a chunk index from 0 up");
        plug.pullAfterChunk = static_cast<uint32_t>(number);
    } else if (name == QLatin1String("replug-after")) {
        if (!parseMs(value, plug.replugAfterMs))
            return expected("milliseconds from 0 to 3600000");
    } else {
        return QStringLiteral("unknown setting %1").arg(quoted(name));
    }
    return QString();
}

// The settings after "plug ID" or "pull ID", each NAME=VALUE and each name once, of those
// allowed; the empty text when they are good.
QString parseSettings(const QStringList &words, const std::set<QString> &allowed, SimPlug &plug)
{
    std::set<QString> seen;
    for (const QString &word : words) {
        const int equals = word.indexOf(QLatin1Char('='));
        // A word with no '=' (-1) or starting with one (0), such as "=5", has no name.
        if (equals <= 0)
            return QStringLiteral("expected NAME=VALUE, not %1").arg(quoted(word));
        const QString name = word.left(equals);
        if (allowed.count(name) == 0)
            return QStringLiteral("unknown setting %1").arg(quoted(name));
        // set::insert reports false for a name already present, so "boot=1 boot=2" is refused.
        if (!seen.insert(name).second)
            return QStringLiteral("%1= given twice").arg(name);
        const QString problem = parseSetting(name, word.mid(equals + 1), plug);
        if (!problem.isEmpty())
            return problem;
    }
    // Checked only after every word, so the order of the two settings on the line does not matter.
    // pullAfterChunk can only be set by this line, because parse resets the command first.
    if (seen.count(QStringLiteral("replug-after")) != 0 && !plug.pullAfterChunk)
        return QStringLiteral("replug-after= goes with pull-after-chunk=");
    return QString();
}

} // namespace

bool BenchCommand::parse(const QString &line, BenchCommand &command, QString *error)
{
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    static const QRegularExpression kBlanks(QStringLiteral("\\s+"));
    // With no '#', indexOf gives -1 and left(-1) keeps the whole line. So "plug 3 # board A" keeps
    // "plug 3 ", and "# note" becomes empty.
    const QStringList words = line.left(line.indexOf(QLatin1Char('#'))).split(kBlanks, Qt::SkipEmptyParts);
    // Resets the command, so no value from an earlier call carries over. On any failure, kind
    // stays Nothing.
    command = BenchCommand();
    if (words.isEmpty())
        return true;

    const QString &word = words.first();
    if (word == QLatin1String("wait")) {
        if (words.size() != 2 || !parseMs(words.at(1), command.waitMs))
            return fail(
                QStringLiteral("wait: expected milliseconds from 0 to %1, as in \"wait 500\"").arg(kMaxMs));
        command.kind = Kind::Wait;
        return true;
    }
    const bool plug = word == QLatin1String("plug");
    if (!plug && word != QLatin1String("pull"))
        return fail(QStringLiteral("unknown command %1: expected plug, pull or wait").arg(quoted(word)));
    // The ID goes into command.plug.id for pull as well, since a pull names its device by plug.id
    // and plug.type.
    if (words.size() < 2 || !parseId(words.at(1), command.plug.id))
        return fail(QStringLiteral("%1: expected an ID from 0 to 254 first, not %2")
                        .arg(word, words.size() < 2 ? QStringLiteral("nothing") : quoted(words.at(1))));
    static const std::set<QString> kPlugSettings = {
        QStringLiteral("cpu"),         QStringLiteral("app"),
        QStringLiteral("loader"),      QStringLiteral("flashed-app"),
        QStringLiteral("boot"),        QStringLiteral("type"),
        QStringLiteral("refuse"),      QStringLiteral("pull-after-chunk"),
        QStringLiteral("replug-after")};
    static const std::set<QString> kPullSettings = {QStringLiteral("type")};
    // A pull accepts only type=. Without it, the type stays SimPlug's default.
    const QString problem = parseSettings(words.mid(2), plug ? kPlugSettings : kPullSettings, command.plug);
    if (!problem.isEmpty())
        return fail(QStringLiteral("%1: %2").arg(word, problem));
    command.kind = plug ? Kind::Plug : Kind::Pull;
    return true;
}
