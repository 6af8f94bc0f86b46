#include <gtest/gtest.h>

#include <string>

#include "frame/command_table.h"

namespace {

// The commands in the order argv[2] is compared with them, each with its getopt string and
// the options the tool itself requires.
TEST(CommandTable, NamesOrderAndOptionStrings) {
    const struct {
        const char *name;
        const char *options;  // null: the command line is not parsed
        const char *required; // checked before the port lookup
    } expected[] = {
        {"korvel.fec.get", "n:", "n"},
        {"korvel.fec.set", "n:m:", "nm"},
        {"korvel.fec.list", nullptr, ""},
        {"korvel.fec.AllowNoFECModulesInAuto.on", "n:", "n"},
        {"korvel.fec.AllowNoFECModulesInAuto.off", "n:", "n"},
        {"korvel.admin.link.set", "n:p:", "np"},
        {"korvel.admin.link.get", "n:", ""},
        {"korvel.admin.link.list", nullptr, ""},
        {"korvel.module.read", "n:", "n"},
        {"korvel.rss.get", "n:", "n"},
        {"korvel.sriovnic.vf.set", "n:v:t:s:", "nts"},
        {"korvel.sriovnic.vf.get", "n:v:", "n"},
        {"korvel.misc.vmdqlb", "n:e:", ""},
        {"korvel.qinq.tpid.set", "n:s:", "n"},
        {"korvel.qinq.tpid.get", "n:", "n"},
        {"korvel.pxq.load", "n:p:f", ""},
        {"korvel.pxq.rollback", "n:f", ""},
        {"korvel.pxq.list", nullptr, ""},
        {"korvel.debug.fw.dump", "n:c:l", "nc"},
        // Added after the nineteen: the module's diagnostics.
        {"korvel.module.diag.get", "n:", "n"},
        // Structured: lists of structures for scripts.
        {"korvel.module.diag.list", "n:", ""},
        {"korvel.module.lane.list", "n:", ""},
        {"korvel.port.list", nullptr, ""},
    };
    size_t count = 0;
    const CommandRow *rows = korvel_CommandRows(count);
    ASSERT_EQ(count, sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_STREQ(rows[i].name, expected[i].name) << i;
        const char *optionString = korvel_OptionString(rows[i]);
        EXPECT_EQ(optionString == nullptr, expected[i].options == nullptr) << rows[i].name;
        if (optionString != nullptr && expected[i].options != nullptr) {
            EXPECT_STREQ(optionString, expected[i].options) << rows[i].name;
        }
        EXPECT_STREQ(korvel_RequiredOptions(rows[i]), expected[i].required) << rows[i].name;
        EXPECT_EQ(korvel_FindCommand(expected[i].name), &rows[i]);
        EXPECT_EQ(korvel_FindCatalogueCommand(expected[i].name), &rows[i]);
        // A row is bound to its body; one left out would be called as null.
        EXPECT_NE(korvel_CommandBinding(rows[i]).run, nullptr) << rows[i].name;
    }
    EXPECT_EQ(korvel_FindCommand("korvel.fec.get "), nullptr);
    EXPECT_EQ(korvel_FindCommand("KORVEL.FEC.GET"), nullptr);
}

// Only the package load reads the package stores and only the debug dump writes the dump
// folder; a stand-in host binds these folders for them alone.
TEST(CommandTable, HostFoldersOfTheCommandsThatUseThem) {
    size_t count = 0;
    const CommandRow *rows = korvel_CommandRows(count);
    for (size_t i = 0; i < count; ++i) {
        const std::string name = rows[i].name;
        const HostFolder expected = name == "korvel.pxq.load"        ? HostFolder::kPackageStore
                                    : name == "korvel.debug.fw.dump" ? HostFolder::kDumpFolder
                                                                     : HostFolder::kNone;
        EXPECT_EQ(rows[i].folder, expected) << name;
    }
}

// esxcli passes "{<long name>}" for these options when they are left out; the commands know
// the placeholders by these exact texts.
TEST(CommandTable, PlaceholdersAreTheTextsEsxcliPasses) {
    const struct {
        const char *command;
        char letter;
        const char *value;
        bool placeholder;
    } cases[] = {
        {"korvel.sriovnic.vf.get", 'v', "{vfid}", true},
        {"korvel.sriovnic.vf.set", 'v', "{vfid}", true},
        {"korvel.sriovnic.vf.set", 's', "{spoofchk}", true},
        {"korvel.debug.fw.dump", 'c', "{clusters}", true},
        {"korvel.debug.fw.dump", 'c', "{clusters} ", false},
        {"korvel.debug.fw.dump", 'c', "{cluster}", false},
        {"korvel.debug.fw.dump", 'c', "{CLUSTERS}", false},
        {"korvel.debug.fw.dump", 'c', "clusters", false},
        {"korvel.sriovnic.vf.set", 's', "{vfid}", false},
        {"korvel.sriovnic.vf.set", 't', "{trusted}", false},
        {"korvel.fec.get", 'n', "{vmnic}", false},
    };
    for (const auto &c : cases) {
        const CommandRow *row = korvel_FindCommand(c.command);
        ASSERT_NE(row, nullptr) << c.command;
        EXPECT_EQ(korvel_IsOptionPlaceholder(*row, c.letter, c.value), c.placeholder)
            << c.command << " -" << c.letter << " " << c.value;
    }
}

// Every command sits in a namespace esxcli is told of, and every namespace in its parent.
TEST(CommandTable, NamespacesCoverEveryCommand) {
    size_t namespaceCount = 0;
    const CommandNamespace *namespaces = korvel_CommandNamespaces(namespaceCount);
    auto known = [&](const std::string &path) {
        for (size_t i = 0; i < namespaceCount; ++i) {
            if (path == namespaces[i].path) {
                return true;
            }
        }
        return false;
    };
    for (size_t i = 0; i < namespaceCount; ++i) {
        const std::string path = namespaces[i].path;
        const size_t dot = path.rfind('.');
        EXPECT_TRUE(dot == std::string::npos ? path == "korvel" : known(path.substr(0, dot)))
            << path;
        EXPECT_GT(std::string(namespaces[i].description).size(), 10u) << path;
    }
    size_t count = 0;
    const CommandRow *rows = korvel_CommandRows(count);
    for (size_t i = 0; i < count; ++i) {
        const std::string name = rows[i].name;
        EXPECT_TRUE(known(name.substr(0, name.rfind('.')))) << name;
        EXPECT_GT(std::string(rows[i].description).size(), 10u) << name;
        for (const CommandOption &option : rows[i].options) {
            if (option.letter != '\0') {
                EXPECT_GT(std::string(option.help).size(), 5u) << name << " -" << option.letter;
            }
        }
    }
}

} // namespace
