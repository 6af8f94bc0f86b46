// The structured commands on the simulated demo host through korvel-sim esxcli, in every
// formatter, and a failing port by fault injection.
#include "simhost_test.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace simtest {
namespace {

Process esxcli(const TempState &state, const std::vector<std::string> &words) {
    std::vector<std::string> args{"esxcli", "--tool", KORVELCLI_PATH};
    args.insert(args.end(), words.begin(), words.end());
    return sim(state, args);
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

nlohmann::json jsonOf(const TempState &state, const std::vector<std::string> &command) {
    std::vector<std::string> words{"--debug", "--formatter=json"};
    words.insert(words.end(), command.begin(), command.end());
    Process p = esxcli(state, words);
    EXPECT_EQ(p.status, 0) << p.err;
    return nlohmann::json::parse(p.out, nullptr, false);
}

TEST(StructuredFlow, TheDemoHostsVerdicts) {
    TempState state;
    const nlohmann::json rows = jsonOf(state, {"korvel", "module", "diag", "list"});
    ASSERT_TRUE(rows.is_array());
    std::map<std::string, nlohmann::json> byPort;
    for (const auto &row : rows) {
        byPort[row["Vmnic"]] = row;
    }
    ASSERT_EQ(byPort.size(), 7u);
    const nlohmann::json &low = byPort["vmnic6"];
    EXPECT_EQ(low["Health"], "ALARM");
    EXPECT_EQ(low["Alarms"], "Laser rx power low alarm");
    EXPECT_EQ(low["RxPowerMindBm"], "-15.99");
    EXPECT_EQ(low["RxPowerLowAlarmdBm"], "-13.90");
    EXPECT_LT(std::stod(low["RxMargindB"].get<std::string>()), 0.0);
    EXPECT_NE(low["Reason"].get<std::string>().find("low alarm threshold -13.90 dBm"),
              std::string::npos);
    EXPECT_EQ(byPort["vmnic3"]["Health"], "NOT MONITORED");
    EXPECT_EQ(byPort["vmnic3"]["TemperatureC"], "");
    EXPECT_EQ(byPort["vmnic3"]["RxPowerLowAlarmdBm"], "");
    EXPECT_EQ(byPort["vmnic5"]["Health"], "NO MODULE");
    EXPECT_EQ(byPort["vmnic5"]["Module"], "None");
    EXPECT_EQ(byPort["vmnic2"]["Health"], "OK");
    EXPECT_EQ(byPort["vmnic2"]["Lanes"], 4);
    EXPECT_EQ(byPort["vmnic2"]["Vendor"], "VORKA CORP");

    // -n: that port alone.
    const nlohmann::json one = jsonOf(state, {"korvel", "module", "diag", "list", "-n", "vmnic6"});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], low);
}

TEST(StructuredFlow, EveryFormatter) {
    TempState state;
    // The table: header, dashes, two blanks between columns, integers to the right.
    Process table = esxcli(state, {"korvel", "port", "list"});
    ASSERT_EQ(table.status, 0) << table.err;
    const std::vector<std::string> t = lines(table.out);
    ASSERT_EQ(t.size(), 2u + 7u);
    EXPECT_EQ(t[0].rfind("Vmnic   Driver     PCIAddress    DeviceId  RequestedFEC   FEC   ", 0), 0u)
        << t[0];
    EXPECT_EQ(t[1].rfind("------  ---------  ------------  --------  -------------  ", 0), 0u);
    EXPECT_EQ(t[2].rfind("vmnic0  tolvn      0000:3b:00.0      4257  Auto-FEC       RS-FEC", 0), 0u)
        << t[2];
    EXPECT_NE(t[8].find("PXQ package: not available on tolvn-ens ports."), std::string::npos);

    // esxcli's own xml.
    Process xml = esxcli(state, {"--formatter=xml", "korvel", "port", "list"});
    EXPECT_EQ(xml.status, 0);
    EXPECT_EQ(xml.out.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                            "<output xmlns=\"http://www.vmware.com/Products/ESX/5.0/esxcli\">\n"
                            "<root>\n   <list type=\"structure\">\n"
                            "      <structure typeName=\"Port\">\n"
                            "         <field name=\"DeviceId\">\n"
                            "            <integer>4257</integer>\n"
                            "         </field>\n",
                            0),
              0u)
        << xml.out;
    EXPECT_NE(xml.out.find("<field name=\"DeviceId\">\n            <integer>4257</integer>\n"),
              std::string::npos);
    EXPECT_EQ(xml.out.substr(xml.out.size() - 29), "   </list>\n</root>\n</output>\n");

    // csv: the header is the fields: order of the descriptor.
    Process csv = esxcli(state, {"--formatter=csv", "korvel", "module", "diag", "list"});
    const std::vector<std::string> c = lines(csv.out);
    ASSERT_EQ(c.size(), 8u);
    EXPECT_EQ(c[0], "Vmnic,Driver,Module,Identifier,Vendor,PartNumber,SerialNumber,Lanes,"
                    "TemperatureC,SupplyVoltageV,TxBiasMaxmA,TxPowerMindBm,RxPowerMindBm,"
                    "RxPowerMinLane,RxPowerLowAlarmdBm,RxPowerLowWarningdBm,RxMargindB,"
                    "TxMargindB,Alarms,Warnings,Health,Reason,");
    EXPECT_EQ(c[6].rfind("vmnic5,solq,None,,,,,0,", 0), 0u) << c[6];

    Process kv = esxcli(state, {"--formatter=keyvalue", "korvel", "module", "diag", "list"});
    EXPECT_NE(kv.out.find("structure[6].ModuleDiagnostics.Vmnic.string=vmnic6\n"),
              std::string::npos);
    EXPECT_NE(kv.out.find("structure[6].ModuleDiagnostics.Health.string=ALARM\n"),
              std::string::npos);
    EXPECT_NE(kv.out.find("structure[2].ModuleDiagnostics.Lanes.integer=4\n"), std::string::npos);

    // json, table and simple only with --debug, as on a host.
    Process json = esxcli(state, {"--formatter=json", "korvel", "port", "list"});
    EXPECT_EQ(json.status, 1);
    EXPECT_NE(json.err.find("--formatter json"), std::string::npos) << json.err;
    Process simple = esxcli(state, {"--debug", "--formatter=simple", "korvel", "port", "list"});
    EXPECT_EQ(lines(simple.out).at(0), "   Vmnic: vmnic0");

    // A string command keeps what esxcli shows.
    Process fec = esxcli(state, {"--formatter=csv", "korvel", "fec", "get", "-n", "vmnic0"});
    EXPECT_EQ(fec.out, "\\nRequested FEC Mode: Auto-FEC FEC Mode: RS-FEC\\n,\n");
}

TEST(StructuredFlow, AFailingPortIsARowWithHealthError) {
    TempState state;
    ASSERT_EQ(sim(state, {"fault", "add", "--port", "vmnic2", "--callback", "18", "--subcommand",
                          "1", "--driver-status", "8", "--always"})
                  .status,
              0);
    ASSERT_EQ(sim(state, {"fault", "add", "--port", "vmnic0", "--callback", "16", "--subcommand",
                          "4", "--driver-status", "4096", "--always"})
                  .status,
              0);
    const nlohmann::json modules = jsonOf(state, {"korvel", "module", "diag", "list"});
    ASSERT_EQ(modules.size(), 7u);
    EXPECT_EQ(modules[2]["Vmnic"], "vmnic2");
    EXPECT_EQ(modules[2]["Health"], "ERROR");
    EXPECT_EQ(modules[2]["Reason"], "Unable to get/set info from the driver, Status: 8.");
    EXPECT_EQ(modules[3]["Health"], "NOT MONITORED");

    const nlohmann::json ports = jsonOf(state, {"korvel", "port", "list"});
    EXPECT_EQ(ports[0]["FEC"], "");
    EXPECT_EQ(ports[0]["Notes"], "FEC: Reset in progress.");
    EXPECT_EQ(ports[0]["LinkPrivilege"], "Enabled");
    EXPECT_EQ(ports[2]["Module"], "");
    EXPECT_EQ(ports[2]["Notes"], "Module: Unable to get/set info from the driver, Status: 8.");
}

} // namespace
} // namespace simtest
