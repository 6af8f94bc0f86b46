// A hostile driver: a platform of the fuzzer's own answers every request of every command with
// fuzzer-chosen bytes and statuses, while the tool's real code runs the command, options
// chosen by the fuzzer too. Every document must be well-formed; the sanitizers and the leak
// check stand guard over buffers and allocations.
#include "korvel_drivers.h"
#include "korvel_wire.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <libxml/parser.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "channel/request.h"
#include "frame/command_table.h"
#include "frame/device_table.h"
#include "frame/dispatch.h"
#include "frame/print.h"
#include "dump_scan.h"
#include "fuzz_checks.h"
#include "hostfs/hostroot.h"
#include "vmk_mgmt.h"

namespace {

// Values worth trying, per option letter and, where commands differ, per command; random
// strings are tried as well.
struct OptionValues {
    const char *command; // nullptr: any command
    char letter;
    std::vector<const char *> values;
};
const OptionValues kOptionValues[] = {
    {nullptr, 'n', {"vmnic0", "vmnic1", "vmnic2", "vmnic3", "vmnic6", "vmnic9", ""}},
    {"korvel.fec.set", 'm', {"Auto-FEC", "RS-FEC", "FC-FEC/BASE-R", "No-FEC", "rs-fec", "x"}},
    {"korvel.admin.link.set", 'p', {"enable", "disable", "ENABLE", "on"}},
    {"korvel.sriovnic.vf.set", 'v', {"0", "1", "7", "255", "256", "-1", "4294967297"}},
    {"korvel.sriovnic.vf.set", 't', {"true", "false", "yes"}},
    {"korvel.sriovnic.vf.set", 's', {"true", "false", "{spoofchk}"}},
    {"korvel.sriovnic.vf.get", 'v', {"0", "1", "255", "300", "{vfid}"}},
    {"korvel.misc.vmdqlb", 'e', {"true", "false"}},
    {"korvel.qinq.tpid.set", 's', {"8100", "88a8", "0x88a8", "9100", "1ffff", "zz"}},
    {"korvel.pxq.load", 'p', {"pkg", "missing", "../pkg", ""}},
    {"korvel.debug.fw.dump", 'c', {"SW", "SW,LINK", "L2P,ACL,SW", "{clusters}", "SW,SW", ","}},
};

constexpr const char *kPackageName = "pkg";
constexpr const char *kStores[] = {"/store/vorka/tolvn/pxq/", "/store/vorka/solq/pxq/"};
constexpr const char *kDumpFolder = "/scratch/core/";

// Sane start-up: these ports in the three families that are asked for ports.
struct SanePort {
    uint32_t family;
    const char *name;
};
constexpr SanePort kSanePorts[] = {{kFamilyTolvn, "vmnic0"},
                                   {kFamilyTolvn, "vmnic1"},
                                   {kFamilySolq, "vmnic2"},
                                   {kFamilySolq, "vmnic3"},
                                   {kFamilyTolvnEns, "vmnic6"}};

constexpr int kMaxInvokes = 4096; // a hostile driver may keep a loop going; stop it here

struct Family {
    uint32_t index;
};
Family g_families[kFamilyCount];

FuzzedDataProvider *g_stream;
bool g_sane;
int g_invokes;
int g_startupCalls;
std::string g_out;

void collect(const char *bytes, size_t length) {
    g_out.append(bytes, length);
}

void putLe32(uint8_t *at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint32_t le32(const uint8_t *at) {
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// The start-up of a well-behaved host, so that the fuzzer's bytes go to the commands.
bool saneStartup(uint32_t family, uint8_t *buffer, uint32_t size, const uint8_t *device) {
    const uint32_t sub = le32(buffer);
    bool zeroDevice = true;
    for (int i = 0; i < 8; ++i) {
        zeroDevice = zeroDevice && device[i] == 0;
    }
    if (size == 3008 && sub == 0 && zeroDevice) {
        uint32_t n = 0;
        for (const SanePort &p : kSanePorts) {
            if (p.family == family) {
                uint8_t *entry = buffer + 5 + 10 * n;
                entry[2] = static_cast<uint8_t>(1 + (&p - kSanePorts)); // device id
                ++n;
            }
        }
        buffer[4] = static_cast<uint8_t>(n);
        putLe32(buffer + size - 4, 0);
        return true;
    }
    if (g_startupCalls <= 0) {
        return false;
    }
    if (size == 508 && sub == 3) {
        --g_startupCalls;
        putLe32(buffer + size - 4, 0);
        return true;
    }
    if (size == 108 && sub == 8 && device[0] >= 1 && device[0] <= 5) {
        --g_startupCalls;
        const char *name = kSanePorts[device[0] - 1].name;
        memcpy(buffer + 10, name, strlen(name) + 1);
        buffer[4] = 8; // VFs
        putLe32(buffer + size - 4, 0);
        return true;
    }
    return false;
}

// An exhausted driver fails everything, except that it ends a debug cluster read well (no
// data, no next index, no next table), so that dumps also get to be stored and checked.
void answerExhausted(uint8_t *buffer, uint32_t size) {
    if (size == 5008 && le32(buffer) == 12) {
        putLe32(buffer + 4, 0xFFFFFFFF); // next index
        putLe32(buffer + 12, 0);         // data length
        buffer[16] = 0xFF;               // next table
        buffer[17] = 0x00;
        putLe32(buffer + size - 4, 0);
        return;
    }
    putLe32(buffer + size - 4, 1);
}

// What the hostile driver does with one request.
int answer(uint8_t *buffer, uint32_t size) {
    FuzzedDataProvider &in = *g_stream;
    if (in.remaining_bytes() == 0 || ++g_invokes > kMaxInvokes) {
        answerExhausted(buffer, size);
        return 0;
    }
    const uint8_t how = in.ConsumeIntegral<uint8_t>();
    if ((how & 0x0f) == 0x0f) {
        return in.ConsumeIntegralInRange<int>(1, 255); // the management call itself fails
    }
    const int patches = (how >> 4) & 0x7;
    for (int i = 0; i < patches; ++i) {
        const uint32_t at = in.ConsumeIntegralInRange<uint32_t>(0, size - 1);
        const std::vector<uint8_t> bytes =
            in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, size - at));
        if (!bytes.empty()) {
            memcpy(buffer + at, bytes.data(), bytes.size());
        }
    }
    // Mostly the known single-bit statuses; sometimes any word.
    const uint8_t bit = in.ConsumeIntegral<uint8_t>();
    const uint32_t status = bit < 64    ? 0
                            : bit < 240 ? 1u << (bit % 13)
                                        : in.ConsumeIntegral<uint32_t>();
    putLe32(buffer + size - 4, status);
    return 0;
}

std::string optionValue(FuzzedDataProvider &in, const char *command, char letter) {
    for (const OptionValues &o : kOptionValues) {
        if (o.letter == letter && (o.command == nullptr || strcmp(o.command, command) == 0) &&
            in.ConsumeIntegral<uint8_t>() < 224) {
            return o.values[in.ConsumeIntegralInRange<size_t>(0, o.values.size() - 1)];
        }
    }
    return in.ConsumeRandomLengthString(64);
}

void writeFileBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (f != nullptr) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

// A dump file the tool wrote is whole: records that fit the layout, back to back to its end.
void checkDumpFile(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        abort();
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    fclose(f);
    const dumpinfo::Scan scan = dumpinfo::scanDump(bytes);
    if (scan.problem != dumpinfo::Problem::None) {
        fprintf(stderr, "driver_fuzz: %s: %s\n", path.c_str(), scan.why.c_str());
        abort();
    }
}

void checkAndRemoveDumps() {
    DIR *dir = opendir(kDumpFolder);
    if (dir == nullptr) {
        return;
    }
    while (dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.') {
            continue;
        }
        const std::string path = std::string(kDumpFolder) + e->d_name;
        checkDumpFile(path);
        unlink(path.c_str());
    }
    closedir(dir);
}

void ignoreXmlErrors(void *, const char *, ...) {}

} // namespace

extern "C" {

// The reset wait sleeps a second per try; the fuzzer cannot wait.
unsigned int sleep(unsigned int) {
    return 0;
}

int vmk_MgmtUserInit(vmk_MgmtApiSignature *signature, vmk_uint64, vmk_MgmtUserHandle *handle) {
    // The records the host would read: four kernel callbacks 16 to 19, each with the device
    // id and its request buffer.
    if (signature->numCallbacks != 4 || signature->callbacks == nullptr) {
        abort();
    }
    for (int i = 0; i < 4; ++i) {
        const vmk_MgmtCallbackInfo &cb = signature->callbacks[i];
        if (cb.callbackId != kPortCallback + static_cast<uint64_t>(i) || cb.numParms != 2 ||
            cb.parmSizes[0] != 8 || cb.parmSizes[1] != korvel_RequestSize(cb.callbackId)) {
            abort();
        }
    }
    for (uint32_t i = 0; i < kFamilyCount; ++i) {
        const char *name = kDriverFamilies[i].signature;
        if (strncmp(signature->name.string, name, sizeof signature->name.string) == 0) {
            g_families[i].index = i;
            if (!g_sane && g_stream->ConsumeIntegral<uint8_t>() >= 240) {
                return 2;
            }
            *handle = reinterpret_cast<vmk_MgmtUserHandle>(&g_families[i]);
            return 0;
        }
    }
    return 2;
}

int vmk_MgmtUserCallbackInvokeInt(vmk_MgmtUserHandle handle, vmk_uint64 instance,
                                  vmk_uint64 callback, vmk_uint32 numParams, ...) {
    va_list args;
    va_start(args, numParams);
    const uint8_t *device = static_cast<const uint8_t *>(va_arg(args, void *));
    uint8_t *buffer = static_cast<uint8_t *>(va_arg(args, void *));
    va_end(args);
    const uint32_t size = korvel_RequestSize(callback);
    if (handle == nullptr || instance != 0 || numParams != 2 || size == 0 || device == nullptr ||
        buffer == nullptr) {
        abort(); // the tool broke the calling convention
    }
    const uint32_t family = reinterpret_cast<Family *>(handle)->index;
    if (g_sane && saneStartup(family, buffer, size, device)) {
        return 0;
    }
    g_startupCalls = 0; // the command has begun
    return answer(buffer, size);
}

int vmk_MgmtUserDestroy(vmk_MgmtUserHandle) {
    return 0;
}

int LLVMFuzzerInitialize(int *, char ***) {
    xmlSetGenericErrorFunc(nullptr, ignoreXmlErrors);
    std::string error;
    if (!ksim::enterHostPaths({{"/store/vorka/tolvn/pxq", "", "size=1m"},
                               {"/store/vorka/solq/pxq", "", "size=1m"},
                               {"/scratch/core", "", "size=64m"}},
                              error)) {
        fprintf(stderr, "driver_fuzz: cannot bind the package store and dump folder: %s\n",
                error.c_str());
        exit(1);
    }
    return 0;
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    g_stream = &in;
    g_sane = in.ConsumeIntegral<uint8_t>() < 192; // mostly a start-up that finds the ports
    g_invokes = 0;
    g_startupCalls = 2 * static_cast<int>(sizeof kSanePorts / sizeof *kSanePorts);

    size_t commandCount = 0;
    const CommandRow *commands = korvel_CommandRows(commandCount);
    const CommandRow &command = commands[in.ConsumeIntegralInRange<size_t>(0, commandCount - 1)];
    std::vector<std::string> words = {"korvelcli", "esxcli", command.name};
    const char *optionString = korvel_OptionString(command);
    for (const char *o = optionString != nullptr ? optionString : ""; *o != '\0'; ++o) {
        // Mostly given, so that the commands get past their option checks.
        if (*o == ':' || in.ConsumeIntegral<uint8_t>() < 40) {
            continue;
        }
        words.push_back(std::string("-") + *o);
        if (o[1] == ':') {
            words.push_back(optionValue(in, command.name, *o));
        }
    }
    const std::vector<uint8_t> package =
        in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 16384));
    for (const char *store : kStores) {
        writeFileBytes(std::string(store) + kPackageName, package);
    }
    std::vector<char *> argv;
    for (std::string &w : words) {
        argv.push_back(&w[0]);
    }
    argv.push_back(nullptr);

    // A fresh process starts with zeroed statics and getopt at its first argument.
    PortRequest.clear();
    DeviceInfoRequest.clear();
    QueryRequest.clear();
    BulkRequest.clear();
    memset(&g_DeviceTable, 0, sizeof g_DeviceTable);
    optind = 0;
    g_out.clear();
    korvel_SetTextSink(collect);
    korvel_Run(static_cast<int>(words.size()), argv.data());
    korvel_SetTextSink(nullptr);

    fuzzcheck::checkDocument(g_out, command.output);
    checkAndRemoveDumps();
    return 0;
}

} // extern "C"
