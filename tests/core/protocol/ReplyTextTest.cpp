/*
 * Checks the text the ReplyText helpers build from decoded reply payloads, and the parser that
 * turns dotted version text back into a 32-bit word. Each test runs a table of cases under
 * SCOPED_TRACE, so a failure names its case.
 */
#include <gtest/gtest.h>

#include "ProtocolTestSupport.h"
#include "protocol/ReplyText.h"

using namespace ProtocolTest;

// Each case decodes a hex payload with the payload type's own decoder, formats it and compares the
// exact line. The expected lines show multi-byte fields read low byte first: "10 27" becomes
// ecurrentlimit 0x00002710, and version bytes "05 FF 00 0A" form 0x0A00FF05, printed 10.0.255.5.
TEST(ReplyText, LinesOfTheExamples)
{
    // The lower-case 0xff shows that bytesToHexString prints upper case; the calls with lengths 1
    // and 0 read only a prefix of this array.
    const uint8_t cpu[] = {0x0F, 0xA0, 0x00, 0xff};
    // produced is computed while the array is built, so every helper runs during initialisation
    // and the loop only compares.
    const struct
    {
        const char *name;
        QString produced;
        const char *expected;
    } cases[] = {
        {"version reply from device 1",
         ReplyText::versionLine(1, VersionInfo::decode(bytes(hex("01 00 00 01 04 03 02 01 AA BB CC DD")))),
         "Device [id: 0x01] info, Loader: 1.0.0.1        App: 1.2.3.4        CpuID: AA-BB-CC-DD"},
        {"version reply from device 0x1A",
         ReplyText::versionLine(0x1A, VersionInfo::decode(bytes(hex("05 FF 00 0A 00 00 00 00 ab cd ef 01")))),
         "Device [id: 0x1a] info, Loader: 10.0.255.5        App: 0.0.0.0        CpuID: AB-CD-EF-01"},
        {"version text without leading zeros", ReplyText::versionText(0x0A00FF05), "10.0.255.5"},
        {"version text of the largest value", ReplyText::versionText(0xFFFFFFFF), "255.255.255.255"},
        {"four bytes in hex", ReplyText::bytesToHexString(cpu, 4), "0F-A0-00-FF"},
        {"one byte in hex", ReplyText::bytesToHexString(cpu, 1), "0F"},
        {"no bytes", ReplyText::bytesToHexString(cpu, 0), ""},
        {"no pointer", ReplyText::bytesToHexString(nullptr, 4), ""},
        {"parameter check reply",
         ReplyText::parameterCheckLine(ParameterRecord::decode(bytes(hex("02 05 10 27 E8 03 D0 07 01 00")))),
         "parameter_check  dt_code:0x00000002 ID:0x00000005 ecurrentlimit:0x00002710 valtagelimit:0x000003E8 "
         "rollspeedlimit:0x000007D0 rolldirection:0x00000001 rollprotection:0x00000000"},
        {"parameter check reply, largest fields",
         ReplyText::parameterCheckLine(ParameterRecord::decode(bytes(hex("FF FE FF FF AB CD 00 80 FD FC")))),
         "parameter_check  dt_code:0x000000FF ID:0x000000FE ecurrentlimit:0x0000FFFF valtagelimit:0x0000CDAB "
         "rollspeedlimit:0x00008000 rolldirection:0x000000FD rollprotection:0x000000FC"},
        {"parameter set reply", ReplyText::parameterSetLine(2), "parameter_set  dt_code:0x00000002"},
        {"data exchange reply",
         ReplyText::dataExchangeLine(
             RunData::decode(bytes(hex("01 02 10 00 20 00 30 00 40 00 50 00 60 00 70 00")))),
         "data_exchange  ID:0x00000001 station:0x00000002 valtage:0x00000010 ecurrent:0x00000020 "
         "temperature:0x00000030 rollspeed:0x00000040 signal:0x00000050 ovaltage:0x00000060 "
         "recode:0x00000070"},
        {"data exchange reply, largest fields",
         ReplyText::dataExchangeLine(
             RunData::decode(bytes(hex("FF 80 FF FF 00 01 02 00 EF BE 0D F0 34 12 FF 00")))),
         "data_exchange  ID:0x000000FF station:0x00000080 valtage:0x0000FFFF ecurrent:0x00000100 "
         "temperature:0x00000002 rollspeed:0x0000BEEF signal:0x0000F00D ovaltage:0x00001234 "
         "recode:0x000000FF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The expected strings are plain ASCII, so fromLatin1 yields the exact QString the helper
        // must produce.
        EXPECT_EQ(c.produced, QString::fromLatin1(c.expected));
    }
}

TEST(ReplyText, ParsesVersionWordsMostSignificantFirst)
{
    struct Case
    {
        const char *text;
        bool ok;
        uint32_t value;
    };
    const Case cases[] = {
        {"1.2.3.4", true, 0x01020304u}, {"255.0.0.1", true, 0xFF000001u},
        {"0.0.0.0", true, 0u},          {"1.2.3", false, 0},
        {"1.2.3.4.5", false, 0},        {"1.2.3.256", false, 0},
        {"a.b.c.d", false, 0},          {"", false, 0},
        {"1.2.-3.4", false, 0},         {"1..3.4", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The sentinel shows that a refused parse leaves value untouched, with no partial result
        // written.
        uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(ReplyText::parseVersion(QString::fromLatin1(c.text), value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : 0xDEADBEEFu);
    }
}
