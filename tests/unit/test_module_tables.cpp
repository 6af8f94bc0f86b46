// The SFF-8024 code tables: fall-backs, the texts that are easy to get wrong, and the
// extended compliance printer's one line.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "capture.h"
#include "module/code_tables.h"
#include "module_fixture.h"

namespace {

// The codes sit on the edges of the table: every code from 0x01 to 0x1E must have a name, while
// 0x00 and 0x1F upwards fall back. The loops count in int, so a failure message prints the code as
// a number and not as a character.
TEST(ModuleCodeTables, IdentifierAndConnectorFallBackToUnknown) {
    for (int code : {0x00, 0x1F, 0x20, 0x7F, 0xFF}) {
        EXPECT_STREQ(korvel_GetIdentifierName(static_cast<uint8_t>(code)), "Unknown") << code;
    }
    EXPECT_STREQ(korvel_GetIdentifierName(0x02),
                 "Module/connector soldered to motherboard (using SFF-8472)");
    EXPECT_STREQ(korvel_GetIdentifierName(0x0D),
                 "QSFP+ or later with SFF-8636 or SFF-8436 management interface");
    EXPECT_STREQ(korvel_GetIdentifierName(0x1E),
                 "QSFP+ or later with Common Management Interface Specification (CMIS)");
    for (int code = 0x01; code <= 0x1E; ++code) {
        EXPECT_STRNE(korvel_GetIdentifierName(static_cast<uint8_t>(code)), "Unknown") << code;
    }

    // The connector table has holes, so one upper bound is not enough: 0x0E and 0x0F follow the
    // named 0x0D, 0x1F lies just below the named 0x20, and 0x29 is one past 0x28.
    for (int code : {0x00, 0x0E, 0x0F, 0x1F, 0x29, 0x80, 0xFF}) {
        EXPECT_STREQ(korvel_GetConnectorName(static_cast<uint8_t>(code)), "Unknown") << code;
    }
    EXPECT_STREQ(korvel_GetConnectorName(0x0A), "LSG");
    EXPECT_STREQ(korvel_GetConnectorName(0x0D), "MPO 2x16");
    EXPECT_STREQ(korvel_GetConnectorName(0x20), "HSSDC II (High Speed Serial Data Connector)");
    EXPECT_STREQ(korvel_GetConnectorName(0x28), "MPO 1x16");
}

// Only codes 0x04 to 0x06 differ between the two families: 0x05 is SONET Scrambled on an SFP but
// 64B/66B on a QSFP. A lookup that ignored the family would name the wrong encoding without any
// error.
TEST(ModuleCodeTables, EncodingDependsOnTheMemoryMap) {
    struct Case {
        uint8_t code;
        const char *sfp;
        const char *qsfp;
    } cases[] = {
        {0x00, "Unspecified", "Unspecified"},
        {0x01, "8B/10B", "8B/10B"},
        {0x02, "4B/5B", "4B/5B"},
        {0x03, "R", "R"},
        {0x04, "Manchester", "SONET Scrambled"},
        {0x05, "SONET Scrambled", "64B/66B"},
        {0x06, "64B/66B", "Manchester"},
        {0x07, "256B/257B", "256B/257B"},
        {0x08, "PAM4", "PAM4"},
        {0x09, "Unspecified", "Unspecified"},
        {0xFF, "Unspecified", "Unspecified"},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(korvel_GetEncodingName(c.code, MemoryMapFamily::kSfp), c.sfp) << +c.code;
        EXPECT_STREQ(korvel_GetEncodingName(c.code, MemoryMapFamily::kQsfp), c.qsfp) << +c.code;
    }
}

// Walks all 256 codes and collects those whose text is not the fall-back. The total catches a name
// added or lost, and the list of holes below catches one that moved to another code while the
// total stayed the same.
TEST(ModuleCodeTables, ExtendedComplianceNamesSeventyTwoCodes) {
    std::set<int> named;
    for (int code = 0; code <= 0xFF; ++code) {
        std::string text = korvel_GetExtendedComplianceName(static_cast<uint8_t>(code));
        EXPECT_EQ(text.compare(0, 10, "Extended: "), 0) << code;
        if (text != "Extended: Unknown") {
            named.insert(code);
        }
    }
    EXPECT_EQ(named.size(), 72u);
    for (int code : {0x00, 0x09, 0x0A, 0x0F, 0x3B, 0x3E, 0x4D, 0x7E, 0x82, 0xFF}) {
        EXPECT_EQ(named.count(code), 0u) << code;
    }
    EXPECT_STREQ(korvel_GetExtendedComplianceName(0x7F), "Extended: 256GFC-SW4 (FC-PI-7P");
    // Texts are compared to the last byte, so the space at the end of this one counts.
    EXPECT_STREQ(korvel_GetExtendedComplianceName(0x4B), "Extended: 400G-LR4-10 ");
    EXPECT_STREQ(korvel_GetExtendedComplianceName(0x81), "Extended: 128GFC (FC-PI-8)");
    // Each pair of codes shares one text. The check after the loop keeps 0x30 and 0x31 apart, so
    // the last two pairs cannot pass by all four codes having the same name.
    for (auto pair : {std::make_pair(0x01, 0x18), std::make_pair(0x08, 0x19),
                      std::make_pair(0x30, 0x32), std::make_pair(0x31, 0x33)}) {
        EXPECT_STREQ(korvel_GetExtendedComplianceName(static_cast<uint8_t>(pair.first)),
                     korvel_GetExtendedComplianceName(static_cast<uint8_t>(pair.second)));
    }
    EXPECT_STRNE(korvel_GetExtendedComplianceName(0x30), korvel_GetExtendedComplianceName(0x31));
}

TEST(ModuleCodeTables, ExtendedCompliancePrinterWritesOneLineThroughTheWriter) {
    struct Case {
        uint8_t code;
        std::string text;
    } cases[] = {
        {0x00, "Extended: Unknown"},
        {0x82, "Extended: Unknown"},
        {0xFF, "Extended: Unknown"},
        {0x02, "Extended: 100GBASE-SR4 or 25GBASE-SR"},
        {0x1A, "Extended: 100GE-DWDM2 (DWDM transceiver using 2 wavelengths on a 1550 nm DWDM "
               "grid with a reach up to 80 km)"},
    };
    for (const Case &c : cases) {
        // A new capture for each case holds that call's output alone, so comparing the whole text
        // also fails on a second line or a missing one.
        TextCapture capture;
        korvel_PrintExtendedCompliance(c.code);
        EXPECT_EQ(capture.text(), korvel_TestField("Transceiver Type", c.text)) << +c.code;
    }
}

} // namespace
