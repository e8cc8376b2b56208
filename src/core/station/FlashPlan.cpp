/*
 * Turns operator input into FlashJob lists and back. fromPorts crosses ports with IDs; read and
 * parse load a plan file, choosing JSON or CSV by its first non-space byte; write renders one;
 * parseIds and idsText handle typed ID lists. Both parsers share imageFrom, idFrom and checkNames,
 * and stop at the first bad entry with a message naming its line or entry. parse then empties the
 * list, so a caller never sees half a plan. check is separate and rejects an empty plan or a
 * repeated port and ID pair.
 */
#include "station/FlashPlan.h"

#include <algorithm>
#include <set>
#include <utility>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

#include "files/NumberText.h"
#include "files/CsvText.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "files/SavedText.h"
#include "link/SerialManager.h"

namespace {

// The highest receiver ID a plan may name; idFrom and the JSON number branch both hold to
// 0..kMaxId.
constexpr uint64_t kMaxId = 254;
// A plan of 10,000 controllers is some hundreds of kilobytes; more than this is not a plan.
constexpr qint64 kMaxPlanBytes = 16 * 1024 * 1024;

// Sets the message and returns false, so each check reads as return fail(...).
bool fail(QString *error, const QString &reason)
{
    *error = reason;
    return false;
}

QString imageFrom(const QString &path, const QString &baseFolder)
{
    // A relative path is resolved against baseFolder, not the current folder. cleanPath folds
    // "a/../b" so that one file gets one spelling.
    if (QFileInfo(path).isAbsolute())
        return QDir::cleanPath(path);
    return QDir::cleanPath(QDir(baseFolder).absoluteFilePath(path));
}

// A control character (a NUL, an escape, a tab) in a port or a path is a damaged plan: the system
// would cut the name at it or take another file.
bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

// The port and the image of a plan's entry, checked alike in both formats.
bool checkNames(const FlashJob &job, const QString &where, QString *error)
{
    if (hasControlCharacter(job.port))
        return fail(error, QStringLiteral("%1: the port contains a control character").arg(where));
    if (hasControlCharacter(job.imagePath))
        return fail(error, QStringLiteral("%1: the image path contains a control character").arg(where));
    return true;
}

bool idFrom(const QString &text, uint8_t *id)
{
    uint64_t value = 0;
    // Surrounding spaces are trimmed first; any value above kMaxId fails, and *id is left
    // untouched on failure.
    if (!NumberText::parse(text.trimmed().toStdString(), 0, kMaxId, &value))
        return false;
    *id = static_cast<uint8_t>(value);
    return true;
}

bool parseCsv(const QByteArray &contents, const QString &baseFolder, std::vector<FlashJob> *jobs,
              QString *error)
{
    QString text;
    qsizetype bad = 0;
    if (!SavedText::decode(contents, &text, &bad))
        return fail(error, QStringLiteral("line %1: not UTF-8 text (byte %2); save the plan as CSV in UTF-8")
                               .arg(contents.left(bad).count('\n') + 1)
                               .arg(bad + 1));
    std::vector<CsvText::Record> records;
    // '#' is passed as the comment character, so those lines never reach the loop.
    if (!CsvText::parse(text, &records, error, QLatin1Char('#')))
        return false;
    bool first = true;
    for (const CsvText::Record &record : records) {
        // A spreadsheet saves its unused columns as empty fields at each row's end, and an empty
        // row as commas alone.
        QStringList fields = record.fields;
        // Trailing empties are trimmed only down to three fields. "COM3,1,a.enc,," becomes three
        // fields, while "COM3,," keeps its empty ID and image for the messages below.
        while (fields.size() > 3 && fields.constLast().isEmpty())
            fields.removeLast();
        // A row of empty fields is skipped wherever it stands and does not count as the first row.
        if (std::all_of(fields.cbegin(), fields.cend(), [](const QString &field) { return field.isEmpty(); }))
            continue;
        const QString where = QStringLiteral("line %1").arg(record.line);
        // Only the first non-blank row may be a header, and only with exactly three fields whose
        // first is "port" in any case. A later "port,id,image" row is read as data and fails on
        // its ID.
        const bool header = first && fields.size() == 3 &&
                            fields.at(0).trimmed().compare(QLatin1String("port"), Qt::CaseInsensitive) == 0;
        first = false;
        if (header)
            continue;
        if (fields.size() != 3)
            return fail(error, QStringLiteral("%1: expected port,id,image, not %2 field%3")
                                   .arg(where)
                                   .arg(fields.size())
                                   .arg(fields.size() == 1 ? QString() : QStringLiteral("s")));
        FlashJob job;
        // The CSV port is kept as written, spaces included, and only the emptiness test trims it.
        // JSON trims its port.
        job.port = fields.at(0);
        const QString image = fields.at(2);
        if (job.port.trimmed().isEmpty())
            return fail(error, QStringLiteral("%1: the port is empty").arg(where));
        if (!idFrom(fields.at(1), &job.id))
            return fail(error, QStringLiteral("%1: the ID must be a number from 0 to 254, not \"%2\"")
                                   .arg(where, fields.at(1).trimmed()));
        if (image.trimmed().isEmpty())
            return fail(error, QStringLiteral("%1: the image is empty").arg(where));
        // Unlike JSON, the CSV image text reaches imageFrom untrimmed.
        job.imagePath = imageFrom(image, baseFolder);
        job.where = where;
        if (!checkNames(job, where, error))
            return false;
        jobs->push_back(std::move(job));
    }
    return true;
}

bool parseJson(const QByteArray &contents, const QString &baseFolder, std::vector<FlashJob> *jobs,
               QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(contents, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(error, QStringLiteral("not valid JSON at offset %1: %2")
                               .arg(parseError.offset)
                               .arg(parseError.errorString()));
    if (!document.isArray())
        return fail(error, QStringLiteral("expected a JSON array of {\"port\", \"id\", \"image\"}"));
    const QJsonArray entries = document.array();
    for (int index = 0; index < entries.size(); ++index) {
        const QString where = QStringLiteral("entry %1").arg(index + 1);
        if (!entries.at(index).isObject())
            return fail(error, QStringLiteral("%1: expected an object").arg(where));
        const QJsonObject entry = entries.at(index).toObject();
        FlashJob job;
        job.port = entry.value(QLatin1String("port")).toString().trimmed();
        if (job.port.isEmpty())
            return fail(error, QStringLiteral("%1: \"port\" must be a non-empty text").arg(where));
        const QJsonValue id = entry.value(QLatin1String("id"));
        // A JSON number must be whole: 7 is taken directly, while 7.5 is not whole and, not being
        // a string, fails. A string goes through idFrom like a CSV field. Any other type, or a
        // missing "id", fails.
        const bool whole = id.isDouble() && id.toDouble() == static_cast<double>(id.toInteger());
        const bool idOk = whole ? id.toInteger() >= 0 && id.toInteger() <= static_cast<qint64>(kMaxId)
                                : id.isString() && idFrom(id.toString(), &job.id);
        if (!idOk)
            return fail(error, QStringLiteral("%1: \"id\" must be a number from 0 to 254").arg(where));
        // The cast comes only after the range check above, so it cannot wrap.
        if (whole)
            job.id = static_cast<uint8_t>(id.toInteger());
        const QString image = entry.value(QLatin1String("image")).toString().trimmed();
        if (image.isEmpty())
            return fail(error, QStringLiteral("%1: \"image\" must be a non-empty text").arg(where));
        job.imagePath = imageFrom(image, baseFolder);
        job.where = where;
        if (!checkNames(job, where, error))
            return false;
        jobs->push_back(std::move(job));
    }
    return true;
}

// A plan file's bytes (see FlashPlan::write).
QByteArray planBytes(const std::vector<FlashJob> &jobs, const QString &planFolder, bool json)
{
    const QDir folder(planFolder);
    const auto imageText = [&folder](const QString &image) {
        // An image inside the plan folder becomes, say, "img/a.enc". One above it starts with
        // "..", and one that has no relative form comes back absolute; both are written as the
        // full path with native separators.
        const QString relative = folder.relativeFilePath(image);
        return relative.startsWith(QLatin1String("..")) || QFileInfo(relative).isAbsolute()
                   ? QDir::toNativeSeparators(image)
                   : relative;
    };
    if (json) {
        QJsonArray entries;
        for (const FlashJob &job : jobs)
            entries.append(QJsonObject{{QStringLiteral("port"), job.port},
                                       {QStringLiteral("id"), job.id},
                                       {QStringLiteral("image"), imageText(job.imagePath)}});
        return QJsonDocument(entries).toJson(QJsonDocument::Indented);
    }
    // The header row is written so that reading the file back skips it.
    QString text = QStringLiteral("port,id,image\n");
    for (const FlashJob &job : jobs)
        text += CsvText::record({job.port, QString::number(job.id), imageText(job.imagePath)}) +
                QLatin1Char('\n');
    return text.toUtf8();
}

} // namespace

namespace FlashPlan {

std::vector<FlashJob> fromPorts(const std::vector<std::string> &ports, const std::vector<int> &ids,
                                const QString &imagePath)
{
    std::vector<FlashJob> jobs;
    // Resolved once from the current folder, so every job shares the same absolute image path.
    const QString image = imageFrom(imagePath, QDir::currentPath());
    for (const std::string &port : ports) {
        for (const int id : ids)
            jobs.push_back(FlashJob{QString::fromStdString(port), static_cast<uint8_t>(id), image});
    }
    return jobs;
}

bool read(const QString &path, std::vector<FlashJob> *jobs, QString *error)
{
    QByteArray contents;
    QString reason;
    // kMaxPlanBytes bounds the read, and InputFile's reason becomes the error as it stands.
    if (!InputFile::read(path, kMaxPlanBytes, &contents, &reason))
        return fail(error, reason);
    // The plan's own folder, not the current one, anchors relative image paths.
    return parse(contents, QFileInfo(path).absolutePath(), jobs, error);
}

bool parse(const QByteArray &contents, const QString &baseFolder, std::vector<FlashJob> *jobs, QString *error)
{
    // Cleared first, so jobs never mixes with an earlier list.
    jobs->clear();
    // Editors on some systems start a UTF-8 file with a byte-order mark; it is not part of the plan.
    const QByteArray text = contents.startsWith("\xEF\xBB\xBF") ? contents.mid(3) : contents;
    // The first non-whitespace byte picks the format. '[' or '{' means JSON, so a lone object
    // reaches parseJson and fails as not an array. Anything else, an empty file included, is read
    // as CSV and may yield no jobs, which check rejects.
    const QByteArray start = text.trimmed().left(1);
    const bool ok = start == "[" || start == "{" ? parseJson(text, baseFolder, jobs, error)
                                                 : parseCsv(text, baseFolder, jobs, error);
    if (!ok)
        jobs->clear();
    return ok;
}

bool check(const std::vector<FlashJob> &jobs, QString *error)
{
    if (jobs.empty())
        return fail(error, QStringLiteral("the plan names no controller"));
    // Ports are compared by SerialManager::portIdentity, so two spellings of one port with the
    // same ID count as a duplicate. The message shows the port as the plan wrote it.
    std::set<std::pair<QString, uint8_t>> seen;
    for (const FlashJob &job : jobs) {
        if (!seen.insert({SerialManager::portIdentity(job.port), job.id}).second)
            return fail(error,
                        QStringLiteral("controller %1 on port %2 is listed twice").arg(job.id).arg(job.port));
    }
    return true;
}

bool write(const std::vector<FlashJob> &jobs, const QString &path, QString *error)
{
    const QFileInfo info(path);
    // ".JSON" counts too; any other suffix, or none, gives CSV.
    const bool json = info.suffix().compare(QLatin1String("json"), Qt::CaseInsensitive) == 0;
    return OutputFile::writeWhole(path, planBytes(jobs, info.absolutePath(), json), error);
}

bool parseIds(const QString &text, std::vector<uint8_t> *ids, QString *error)
{
    ids->clear();
    std::set<uint8_t> seen;
    // Runs of commas, semicolons and whitespace split the parts, so "1, 2;;5" gives three.
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    for (const QString &part : text.split(separators, Qt::SkipEmptyParts)) {
        // The dash is searched from index 1, so a leading '-' does not split a range: "-3" goes
        // whole to idFrom. "3-6" splits into 3 and 6.
        const qsizetype dash = part.indexOf(QLatin1Char('-'), 1);
        uint8_t first = 0;
        uint8_t last = 0;
        // A single ID sets first and last to the same value, so the loop below adds just that one.
        const bool ok = dash < 0 ? idFrom(part, &first) && idFrom(part, &last)
                                 : idFrom(part.left(dash), &first) && idFrom(part.mid(dash + 1), &last);
        if (!ok)
            return fail(error, QStringLiteral("\"%1\" is not an ID from 0 to 254").arg(part));
        if (last < first)
            return fail(error, QStringLiteral("\"%1\" runs backwards").arg(part));
        // Duplicates are checked across all parts, so overlapping ranges fail too: "1-3,2" stops
        // at ID 2.
        for (int id = first; id <= last; ++id) {
            if (!seen.insert(static_cast<uint8_t>(id)).second)
                return fail(error, QStringLiteral("ID %1 is given twice").arg(id));
            ids->push_back(static_cast<uint8_t>(id));
        }
    }
    // Text of separators alone gives no parts and ends here.
    if (ids->empty())
        return fail(error, QStringLiteral("no controller ID is given"));
    return true;
}

QString idsText(const std::vector<uint8_t> &ids)
{
    QStringList texts;
    for (const uint8_t id : ids)
        texts << QString::number(id);
    return texts.join(QStringLiteral(", "));
}

} // namespace FlashPlan
