// Scripted stand-in for the three management calls, preloaded in front of the real
// platform library when a test runs the built tool.
//
// It answers from a per-test JSON script (path in KORVEL_SCRIPT) and appends one JSON
// line per call to a record file (path in KORVEL_RECORD), so a test can assert every
// request exactly as the tool sent it. Nothing happens at load time: the script is read
// on the first call. A bad script never crashes the process: it is reported once on
// standard error and every open then fails.
//
// Script:
//   { "families": { "solq": { "open": 0, "scribble": false,
//                             "ports": [ { "id": "<16 hex>", "name": "vmnic2", "vfs": 0,
//                                          "fec": [1, 3] } ] } },
//     "rules": [ { "family": "solq", "callback": 16, "sub": 4, "port": "vmnic2",
//                  "device": "<16 hex>", "nth": 2, "times": 3, "ret": 0, "status": 4,
//                  "default": true, "brief": false,
//                  "writes": [ { "at": 4, "hex": "07000000" }, { "at": 10, "ascii": "x" },
//                              { "at": 10, "fill": 65, "len": 94 } ] } ] }
//
// A family missing from "families" fails its open with status 1. "open" is the status of
// the family's open; with "scribble" a failed open still writes a non-null value into the
// caller's handle slot. Defaults, answered for the family's declared ports: 18/0 the port
// list, 17/3 status 0, 16/8 VF count and NUL-terminated name, 16/4 the "fec" pair when
// given. A rule matches on every criterion it names; "nth" picks the n-th matching
// request only, "times" the first n. The first rule that applies answers: the default
// reply first (unless "default" is false), then the writes, then "status" into the last
// four bytes; the call returns "ret". Anything else returns 0 with the buffer untouched.
// With "brief" the calls the rule answers are recorded without their buffers, so that a run
// of thousands of large requests stays cheap to record and to read back.
//
// An open also records the signature and its callback records as the bytes the host's library
// would read ("raw": 80 bytes of signature, then 64 per callback, the array found through the
// pointer and count at their places in those bytes), so that a test can check the layout
// independently of the header's structures.

#include "korvel_drivers.h"
#include "vmk_mgmt.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using nlohmann::json;

namespace {

constexpr int kFamilies = static_cast<int>(kFamilyCount);
// Bounds what a hostile or broken caller can make us read.
constexpr uint64_t kMaxBuffer = 1 << 16;
constexpr uint32_t kMaxCallbacks = 16;
// The host's record sizes and where the signature keeps the callback count and array.
constexpr size_t kRawSignatureSize = 80;
constexpr size_t kRawCallbackSize = 64;
constexpr size_t kRawCountAt = 68;
constexpr size_t kRawCallbacksAt = 72;

using Bytes = std::vector<uint8_t>;

struct Port {
    Bytes id;
    std::string name;
    uint32_t vfs = 0;
    bool hasFec = false;
    uint32_t fecRequested = 0;
    uint32_t fecActive = 0;
};

struct Family {
    bool declared = false;
    int open = 1;
    bool scribble = false;
    std::vector<Port> ports;
};

struct Write {
    size_t at = 0;
    Bytes bytes;
};

struct Rule {
    std::optional<int> family;
    std::optional<uint64_t> callback;
    std::optional<uint32_t> sub;
    std::optional<Bytes> device;
    std::optional<uint64_t> nth;
    std::optional<uint64_t> times;
    int ret = 0;
    std::optional<int32_t> status;
    bool useDefault = true;
    bool brief = false;
    std::vector<Write> writes;
    uint64_t seen = 0;
};

struct CallbackCopy {
    uint64_t id = 0;
    uint64_t paramSize1 = 0;
};

// One slot per family; a handle is the address of its slot, compared but never read.
struct HandleSlot {
    int family = -1;
    bool open = false;
    std::vector<CallbackCopy> callbacks;
};

struct State {
    bool loaded = false;
    bool bad = false;
    Family families[kFamilies];
    std::vector<Rule> rules;
    HandleSlot slots[kFamilies];
    HandleSlot scribbled;
};

State *state() {
    // Allocated on first use so that loading the library runs no code.
    static State *s = nullptr;
    if (s == nullptr) {
        s = new State();
    }
    return s;
}

std::string toHex(const uint8_t *p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

Bytes fromHex(const std::string &hex) {
    if (hex.size() % 2 != 0) {
        throw std::runtime_error("odd hex length: " + hex);
    }
    Bytes out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        char pair[3] = {hex[i], hex[i + 1], 0};
        char *end = nullptr;
        long v = std::strtol(pair, &end, 16);
        if (end != pair + 2) {
            throw std::runtime_error("bad hex: " + hex);
        }
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

int familyIndex(const std::string &name) {
    for (int i = 0; i < kFamilies; ++i) {
        if (name == kDriverFamilies[i].driver) {
            return i;
        }
    }
    throw std::runtime_error("unknown family: " + name);
}

Bytes deviceId(const json &j) {
    Bytes id = fromHex(j.get<std::string>());
    if (id.size() != 8) {
        throw std::runtime_error("device id must be 8 bytes");
    }
    return id;
}

void parseScript(State &s, const json &script) {
    if (script.contains("families")) {
        for (auto &[name, f] : script.at("families").items()) {
            Family &fam = s.families[familyIndex(name)];
            fam.declared = true;
            fam.open = f.value("open", 0);
            fam.scribble = f.value("scribble", false);
            if (f.contains("ports")) {
                for (const json &p : f.at("ports")) {
                    Port port;
                    port.id = deviceId(p.at("id"));
                    port.name = p.value("name", "");
                    if (port.name.size() > 93) {
                        throw std::runtime_error("port name longer than 93 bytes");
                    }
                    port.vfs = p.value("vfs", 0u);
                    if (p.contains("fec")) {
                        port.hasFec = true;
                        port.fecRequested = p.at("fec").at(0).get<uint32_t>();
                        port.fecActive = p.at("fec").at(1).get<uint32_t>();
                    }
                    fam.ports.push_back(port);
                }
                if (fam.ports.size() > 255) {
                    throw std::runtime_error("more than 255 ports in family " + name);
                }
            }
        }
    }
    if (script.contains("rules")) {
        for (const json &r : script.at("rules")) {
            Rule rule;
            if (r.contains("family")) {
                rule.family = familyIndex(r.at("family").get<std::string>());
            }
            if (r.contains("callback")) {
                rule.callback = r.at("callback").get<uint64_t>();
            }
            if (r.contains("sub")) {
                rule.sub = r.at("sub").get<uint32_t>();
            }
            if (r.contains("device")) {
                rule.device = deviceId(r.at("device"));
            }
            if (r.contains("port")) {
                const std::string name = r.at("port").get<std::string>();
                for (const Family &fam : s.families) {
                    for (const Port &p : fam.ports) {
                        if (!rule.device && p.name == name) {
                            rule.device = p.id;
                        }
                    }
                }
                if (!rule.device) {
                    throw std::runtime_error("rule names an undeclared port: " + name);
                }
            }
            if (r.contains("nth")) {
                rule.nth = r.at("nth").get<uint64_t>();
            }
            if (r.contains("times")) {
                rule.times = r.at("times").get<uint64_t>();
            }
            rule.ret = r.value("ret", 0);
            if (r.contains("status")) {
                rule.status = r.at("status").get<int32_t>();
            }
            rule.useDefault = r.value("default", true);
            rule.brief = r.value("brief", false);
            if (r.contains("writes")) {
                for (const json &w : r.at("writes")) {
                    Write wr;
                    wr.at = w.at("at").get<size_t>();
                    if (w.contains("hex")) {
                        wr.bytes = fromHex(w.at("hex").get<std::string>());
                    } else if (w.contains("ascii")) {
                        const std::string text = w.at("ascii").get<std::string>();
                        wr.bytes.assign(text.begin(), text.end());
                    } else if (w.contains("fill")) {
                        wr.bytes.assign(w.at("len").get<size_t>(), w.at("fill").get<uint8_t>());
                    } else {
                        throw std::runtime_error("write needs hex, ascii or fill");
                    }
                    if (wr.at > kMaxBuffer || wr.bytes.size() > kMaxBuffer) {
                        throw std::runtime_error("write out of any buffer");
                    }
                    rule.writes.push_back(wr);
                }
            }
            s.rules.push_back(rule);
        }
    }
}

void complain(const std::string &what) {
    std::string line = "korvel-scripted: " + what + "\n";
    ssize_t ignored = ::write(2, line.data(), line.size());
    (void)ignored;
}

State &loaded() {
    State &s = *state();
    if (s.loaded) {
        return s;
    }
    s.loaded = true;
    const char *path = std::getenv("KORVEL_SCRIPT");
    try {
        if (path == nullptr) {
            throw std::runtime_error("KORVEL_SCRIPT is not set");
        }
        FILE *f = std::fopen(path, "rb");
        if (f == nullptr) {
            throw std::runtime_error(std::string("cannot open script ") + path);
        }
        std::string text;
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
            text.append(chunk, n);
        }
        std::fclose(f);
        parseScript(s, json::parse(text));
    } catch (const std::exception &e) {
        complain(std::string("bad script: ") + e.what());
        for (Family &fam : s.families) {
            fam = Family();
        }
        s.rules.clear();
        s.bad = true;
    }
    return s;
}

void record(const json &line) {
    const char *path = std::getenv("KORVEL_RECORD");
    if (path == nullptr) {
        return;
    }
    std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        complain(std::string("cannot write record ") + path);
        return;
    }
    ssize_t ignored = ::write(fd, text.data(), text.size());
    (void)ignored;
    ::close(fd);
}

// Which slot a handle is, or -1 for a value that is none of ours.
int slotOf(State &s, vmk_MgmtUserHandle handle, std::string &label) {
    for (int i = 0; i < kFamilies; ++i) {
        if (reinterpret_cast<void *>(handle) == static_cast<void *>(&s.slots[i])) {
            label = kDriverFamilies[i].driver;
            return i;
        }
    }
    if (handle == nullptr) {
        label = "null";
    } else if (reinterpret_cast<void *>(handle) == static_cast<void *>(&s.scribbled)) {
        label = "scribbled";
    } else {
        label = "foreign";
    }
    return -1;
}

// The signature and its callback array as bytes, the array found through the raw pointer.
json rawRecords(const vmk_MgmtApiSignature *signature) {
    uint8_t sig[kRawSignatureSize];
    std::memcpy(sig, signature, sizeof sig);
    int32_t count = 0;
    uintptr_t array = 0;
    std::memcpy(&count, sig + kRawCountAt, sizeof count);
    std::memcpy(&array, sig + kRawCallbacksAt, sizeof array);
    json raw = {{"signature", toHex(sig, sizeof sig)}, {"callbacksAt", uint64_t(array)}};
    if (array != 0 && count > 0) {
        const size_t n = std::min<size_t>(static_cast<size_t>(count), kMaxCallbacks);
        raw["callbacks"] = toHex(reinterpret_cast<const uint8_t *>(array), n * kRawCallbackSize);
    }
    return raw;
}

std::string boundedText(const char *p, size_t width) {
    size_t n = 0;
    while (n < width && p[n] != '\0') {
        ++n;
    }
    return std::string(p, n);
}

void put(uint8_t *buf, size_t size, size_t at, const uint8_t *src, size_t n) {
    if (at > size || n > size - at) {
        complain("write at " + std::to_string(at) + " of " + std::to_string(n) +
                 " bytes clipped to a buffer of " + std::to_string(size));
        if (at >= size) {
            return;
        }
        n = size - at;
    }
    std::memcpy(buf + at, src, n);
}

void putLe32(uint8_t *buf, size_t size, size_t at, uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    put(buf, size, at, b, 4);
}

const Port *findPort(const Family &fam, const uint8_t *device) {
    if (device == nullptr) {
        return nullptr;
    }
    for (const Port &p : fam.ports) {
        if (std::memcmp(p.id.data(), device, 8) == 0) {
            return &p;
        }
    }
    return nullptr;
}

void defaultReply(const Family &fam, uint64_t callback, uint32_t sub, const uint8_t *device,
                  uint8_t *buf, size_t size) {
    if (callback == 18 && sub == 0) {
        uint8_t n = static_cast<uint8_t>(fam.ports.size());
        put(buf, size, 4, &n, 1);
        for (size_t j = 0; j < fam.ports.size(); ++j) {
            const uint8_t unused[2] = {0, 0};
            put(buf, size, 5 + 10 * j, unused, 2);
            put(buf, size, 7 + 10 * j, fam.ports[j].id.data(), 8);
        }
        putLe32(buf, size, size - 4, 0);
        return;
    }
    const Port *port = findPort(fam, device);
    if (port == nullptr) {
        return;
    }
    if (callback == 17 && sub == 3) {
        putLe32(buf, size, size - 4, 0);
    } else if (callback == 16 && sub == 8) {
        const uint8_t vfs[2] = {uint8_t(port->vfs), uint8_t(port->vfs >> 8)};
        put(buf, size, 4, vfs, 2);
        put(buf, size, 10, reinterpret_cast<const uint8_t *>(port->name.c_str()),
            port->name.size() + 1);
        putLe32(buf, size, size - 4, 0);
    } else if (callback == 16 && sub == 4 && port->hasFec) {
        putLe32(buf, size, 4, port->fecRequested);
        putLe32(buf, size, 8, port->fecActive);
        putLe32(buf, size, size - 4, 0);
    }
}

} // namespace

extern "C" {

// Test-only: forget the script and all state, so a test can load another script.
void korvelScriptedReset(void) {
    State *s = state();
    *s = State();
}

int vmk_MgmtUserInit(vmk_MgmtApiSignature *signature, vmk_uint64 cookie,
                     vmk_MgmtUserHandle *userHandle) {
    State &s = loaded();
    json line = {{"call", "init"}, {"cookie", cookie}, {"slot", userHandle != nullptr}};
    int family = -1;
    std::vector<CallbackCopy> callbacks;
    if (signature == nullptr) {
        line["signature"] = nullptr;
    } else {
        json sig;
        sig["version"] = signature->version;
        sig["name"] = boundedText(signature->name.string, VMK_MISC_NAME_MAX);
        sig["nameTerminated"] =
            std::memchr(signature->name.string, 0, VMK_MISC_NAME_MAX) != nullptr;
        sig["vendor"] = boundedText(signature->vendor.string, VMK_MISC_NAME_MAX);
        sig["vendorTerminated"] =
            std::memchr(signature->vendor.string, 0, VMK_MISC_NAME_MAX) != nullptr;
        sig["numCallbacks"] = signature->numCallbacks;
        json cbs = json::array();
        if (signature->callbacks != nullptr && signature->numCallbacks > 0) {
            const uint32_t n =
                std::min(static_cast<uint32_t>(signature->numCallbacks), kMaxCallbacks);
            for (uint32_t i = 0; i < n; ++i) {
                const vmk_MgmtCallbackInfo &cb = signature->callbacks[i];
                json c;
                c["location"] = cb.location;
                c["callback"] = cb.callback == nullptr ? "null" : "set";
                c["synchronous"] = cb.synchronous;
                c["numParms"] = cb.numParms;
                c["parmTypes"] = json::array();
                c["parmSizes"] = json::array();
                for (int k = 0; k < VMK_MGMT_MAX_CALLBACK_PARMS; ++k) {
                    c["parmTypes"].push_back(cb.parmTypes[k]);
                    c["parmSizes"].push_back(cb.parmSizes[k]);
                }
                c["callbackId"] = cb.callbackId;
                cbs.push_back(c);
                callbacks.push_back({cb.callbackId, cb.parmSizes[1]});
            }
        } else if (signature->callbacks == nullptr) {
            cbs = nullptr;
        }
        sig["callbacks"] = cbs;
        line["signature"] = sig;
        line["raw"] = rawRecords(signature);
        const std::string name = boundedText(signature->name.string, VMK_MISC_NAME_MAX);
        for (int i = 0; i < kFamilies; ++i) {
            if (name == kDriverFamilies[i].signature) {
                family = i;
            }
        }
    }
    int ret = 1;
    if (family >= 0 && s.families[family].declared) {
        ret = s.families[family].open;
    }
    if (family >= 0 && ret == 0 && userHandle != nullptr) {
        HandleSlot &slot = s.slots[family];
        slot.family = family;
        slot.open = true;
        slot.callbacks = callbacks;
        *userHandle = reinterpret_cast<vmk_MgmtUserHandle>(&slot);
    } else if (family >= 0 && ret != 0 && userHandle != nullptr && s.families[family].scribble) {
        *userHandle = reinterpret_cast<vmk_MgmtUserHandle>(&s.scribbled);
    } else if (ret == 0) {
        ret = 1; // nowhere to put the handle
    }
    line["family"] = family >= 0 ? kDriverFamilies[family].driver : "unknown";
    line["ret"] = ret;
    record(line);
    return ret;
}

int vmk_MgmtUserCallbackInvokeInt(vmk_MgmtUserHandle userHandle, vmk_uint64 instanceId,
                                  vmk_uint64 callbackId, vmk_uint32 numParams, ...) {
    State &s = loaded();
    std::string label;
    const int family = slotOf(s, userHandle, label);
    json line = {{"call", "invoke"},
                 {"family", label},
                 {"instance", instanceId},
                 {"callback", callbackId},
                 {"numParams", numParams}};
    // Read only as many pointers as the tool's frame has; more would be undefined.
    va_list ap;
    va_start(ap, numParams);
    const uint8_t *device = numParams >= 1 ? va_arg(ap, const uint8_t *) : nullptr;
    uint8_t *buf = numParams >= 2 ? va_arg(ap, uint8_t *) : nullptr;
    va_end(ap);

    size_t size = 0;
    if (family >= 0 && s.slots[family].open) {
        for (const CallbackCopy &cb : s.slots[family].callbacks) {
            if (cb.id == callbackId && size == 0) {
                size = cb.paramSize1 <= kMaxBuffer ? static_cast<size_t>(cb.paramSize1) : 0;
            }
        }
    }
    line["device"] = device != nullptr ? json(toHex(device, 8)) : json(nullptr);
    if (buf == nullptr || size < 8) {
        line["sent"] = nullptr;
        line["ret"] = 1;
        record(line);
        return 1;
    }
    uint32_t sub = buf[0] | buf[1] << 8 | buf[2] << 16 | uint32_t(buf[3]) << 24;
    line["sub"] = sub;
    line["sent"] = toHex(buf, size);

    int ret = 0;
    const Family &fam = s.families[family];
    Rule *chosen = nullptr;
    for (Rule &r : s.rules) {
        if ((r.family && *r.family != family) || (r.callback && *r.callback != callbackId) ||
            (r.sub && *r.sub != sub) ||
            (r.device && (device == nullptr || std::memcmp(r.device->data(), device, 8) != 0))) {
            continue;
        }
        ++r.seen;
        if ((r.nth && r.seen != *r.nth) || (r.times && r.seen > *r.times)) {
            continue;
        }
        if (chosen == nullptr) {
            chosen = &r;
        }
    }
    if (chosen == nullptr || chosen->useDefault) {
        defaultReply(fam, callbackId, sub, device, buf, size);
    }
    if (chosen != nullptr) {
        for (const Write &w : chosen->writes) {
            put(buf, size, w.at, w.bytes.data(), w.bytes.size());
        }
        if (chosen->status) {
            putLe32(buf, size, size - 4, static_cast<uint32_t>(*chosen->status));
        }
        ret = chosen->ret;
    }
    if (chosen != nullptr && chosen->brief) {
        line.erase("sent");
    } else {
        line["reply"] = toHex(buf, size);
    }
    line["ret"] = ret;
    record(line);
    return ret;
}

int vmk_MgmtUserDestroy(vmk_MgmtUserHandle userHandle) {
    State &s = loaded();
    std::string label;
    const int family = slotOf(s, userHandle, label);
    const bool open = family >= 0 && s.slots[family].open;
    if (open) {
        s.slots[family].open = false;
    }
    record({{"call", "destroy"}, {"family", label}});
    return open ? 0 : 1;
}

} // extern "C"
