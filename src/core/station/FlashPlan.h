#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>

// One controller of a flashing station: the port of its line, its receiver ID and the image
// file it is to take.
struct FlashJob
{
    QString port;
    uint8_t id = 0;
    QString imagePath;
    // Where a plan file names it ("line 4", "entry 2"), for messages; empty from the command line.
    QString where{};
};

// What a station flashes, in the order the operator gave it: from the command line (every
// port gets the same IDs and the one image) or from a plan file.
//
// A plan file is CSV or JSON. CSV as spreadsheets save it: one controller per record as
// "port,id,image" (fields may be quoted, with commas, spaces and doubled quotes inside); blank
// rows, lines starting with '#' and a first row "port,id,image" are skipped, and so are empty
// columns at a row's end. Messages name the file's line. It is UTF-8 (on Windows, text that is
// not is read in the system's ANSI code page). JSON: an array of
// objects {"port": "ttyUSB0", "id": 1, "image": "motor.enc"}. An ID is 0 to 254, decimal or
// "0x.."; an image path that is not absolute is taken from the plan file's folder, so that a
// plan travels with its images.
namespace FlashPlan {

// The image path is made absolute from the current folder, as a plan's are from its folder.
std::vector<FlashJob> fromPorts(const std::vector<std::string> &ports, const std::vector<int> &ids,
                                const QString &imagePath);

// Reads a plan file; false with a reason naming the line or entry at fault.
bool read(const QString &path, std::vector<FlashJob> *jobs, QString *error);
// The same from the file's contents; baseFolder resolves relative image paths.
bool parse(const QByteArray &contents, const QString &baseFolder, std::vector<FlashJob> *jobs,
           QString *error);

// Writes jobs as a plan file: JSON when path ends in ".json", else CSV with its header row. An
// image in the plan's folder (or below it) is written relative to it, so that the plan travels
// with its images; any other, absolute. False with a reason; the file is replaced whole or not
// at all.
bool write(const std::vector<FlashJob> &jobs, const QString &path, QString *error);

// A list of controller IDs as people write it: "1", "1,2,5", "3-6", "0x10", separated by commas
// or spaces. False with a reason for an ID out of 0 to 254, a backwards range, an ID given twice,
// or an empty list.
bool parseIds(const QString &text, std::vector<uint8_t> *ids, QString *error);
// "1, 2, 5"
QString idsText(const std::vector<uint8_t> &ids);

// A plan can run when it names at least one controller and each controller once: two entries
// for the same ID on the same port (however the port is spelt: SerialManager::portIdentity) would
// flash it twice.
bool check(const std::vector<FlashJob> &jobs, QString *error);

} // namespace FlashPlan
