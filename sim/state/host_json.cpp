/*
 * Turns the text of a state file into a Host and a Host back into text. Reading runs from
 * hostFromJson through hostFromRoot, which hands each nested object to its own reader, along with
 * a path for error messages, and checks the finished host with checkHost. The readers wrap their
 * object in a JsonObject, ask it for the keys and call finish last. Writing builds the same tree
 * from the matching writers, and hostToJson can send that tree through hostFromRoot before it
 * becomes text. Faults in the input end in exceptions, so no half-read Host is returned.
 */
#include "state/host_json.h"

#include "state/demo_modules.h"
#include "state/json_fields.h"
#include "state/package.h"

#include <cmath>
#include <cstdio>

namespace ksim {

namespace {

// Takes a mode by name or as any 32-bit number, so 7 is kept as 7 although it has no name. The
// cast of a found name relies on failAt not returning, since mode would still be -1.
uint32_t fecModeFromJson(const Json &v, const std::string &where) {
    if (v.is_string()) {
        int mode = fecModeFromName(v.get<std::string>());
        if (mode < 0) {
            failAt(where, "unknown FEC mode \"" + v.get<std::string>() +
                              "\" (No-FEC, RS-FEC, FC-FEC/BASE-R, Auto-FEC or a number)");
        }
        return static_cast<uint32_t>(mode);
    }
    return static_cast<uint32_t>(integerAt(v, where, 0, UINT32_MAX));
}

// A mode without a name is written as its number, which fecModeFromJson accepts, so both forms
// read back as the same mode.
Json fecModeToJson(uint32_t mode) {
    const char *name = fecModeName(mode);
    return name != nullptr ? Json(name) : Json(mode);
}

FecState fecFromJson(const Json &value, const std::string &where) {
    JsonObject o(value, where);
    FecState fec;
    // The whole "fec" object may be missing from a port, but once it is there, these two and the
    // supported list must be given.
    fec.requested = fecModeFromJson(o.required("requested"), o.at("requested"));
    fec.active = fecModeFromJson(o.required("active"), o.at("active"));
    const Json &supported = o.required("supported");
    if (!supported.is_array()) {
        failAt(o.at("supported"), "expected a list of FEC mode names");
    }
    // FecState starts with every mode supported, so the flags are cleared before the list sets its
    // own. An empty list therefore means that no mode is supported.
    fec.supported.fill(false);
    for (size_t i = 0; i < supported.size(); ++i) {
        std::string at = o.at("supported") + "[" + std::to_string(i) + "]";
        // Only names are let through here: a number could be anything up to UINT32_MAX and would
        // index past the four flags, while a name yields 0 to 3. A name given twice just sets the
        // same flag again.
        if (!supported[i].is_string()) {
            failAt(at, "expected a FEC mode name");
        }
        uint32_t mode = fecModeFromJson(supported[i], at);
        fec.supported[mode] = true;
    }
    fec.noFecInAuto = o.flag("no_fec_in_auto", false);
    fec.noFecInAutoFw = o.flag("no_fec_in_auto_fw", true);
    o.finish();
    return fec;
}

Json fecToJson(const FecState &fec) {
    Json supported = Json::array();
    // The list comes out in mode order, whatever order the file had it in.
    for (uint32_t m = 0; m < kFecModeCount; ++m) {
        if (fec.supported[m]) {
            supported.push_back(fecModeName(m));
        }
    }
    return Json{{"requested", fecModeToJson(fec.requested)},
                {"active", fecModeToJson(fec.active)},
                {"supported", supported},
                {"no_fec_in_auto", fec.noFecInAuto},
                {"no_fec_in_auto_fw", fec.noFecInAutoFw}};
}

// Defined with the host's own lists below.
template <typename T, typename Read>
std::vector<T> listFromJson(JsonObject &o, const char *key, Read read);

LinkState linkFromJson(const Json &value, const std::string &where) {
    JsonObject o(value, where);
    LinkState link;
    // Each missing key keeps the value a new LinkState starts with, so an empty object equals no
    // object at all.
    link.privilege = o.flag("privilege", link.privilege);
    link.interfaceUp = o.flag("interface_up", link.interfaceUp);
    link.tps = o.flag("tps", link.tps);
    o.finish();
    return link;
}

Json linkToJson(const LinkState &link) {
    return Json{
        {"privilege", link.privilege}, {"interface_up", link.interfaceUp}, {"tps", link.tps}};
}

RssState rssFromJson(const Json &value, const std::string &where) {
    JsonObject o(value, where);
    RssState rss;
    rss.supported = o.flag("supported", rss.supported);
    // The range given to optionalInteger is that of the field, so the narrowing cast loses
    // nothing; a missing key falls back to the default of RssState.
    rss.maxQueues = static_cast<uint32_t>(
        o.optionalInteger("max_queues", 0, UINT32_MAX).value_or(rss.maxQueues));
    rss.netqEngines = static_cast<int32_t>(
        o.optionalInteger("netq_engines", INT32_MIN, INT32_MAX).value_or(rss.netqEngines));
    rss.activeModes = o.optionalText("active_modes").value_or(rss.activeModes);
    // Counts bytes, not characters: 24 pass and 25 do not. The message spells the limit out and
    // has to change along with the constant.
    if (rss.activeModes.size() > kMaxRssModesLength) {
        failAt(o.at("active_modes"), "longer than 24 bytes");
    }
    rss.defqQueues = static_cast<int32_t>(
        o.optionalInteger("defq_queues", INT32_MIN, INT32_MAX).value_or(rss.defqQueues));
    rss.netqQueues = static_cast<int32_t>(
        o.optionalInteger("netq_queues", INT32_MIN, INT32_MAX).value_or(rss.netqQueues));
    o.finish();
    return rss;
}

Json rssToJson(const RssState &rss) {
    return Json{{"supported", rss.supported},      {"max_queues", rss.maxQueues},
                {"netq_engines", rss.netqEngines}, {"active_modes", rss.activeModes},
                {"defq_queues", rss.defqQueues},   {"netq_queues", rss.netqQueues}};
}

VfSettings vfSettingsFromJson(const Json &value, const std::string &where) {
    JsonObject o(value, where);
    VfSettings vf;
    // The id has no default. Whether it lies below the port's VF count and in order is checked by
    // portFromJson, which knows the count and the neighbouring entries.
    vf.vf = static_cast<uint16_t>(o.integer("vf", 0, UINT16_MAX));
    vf.trusted = o.flag("trusted", vf.trusted);
    vf.spoofCheck = o.flag("spoof_check", vf.spoofCheck);
    o.finish();
    return vf;
}

Json vfSettingsToJson(const VfSettings &vf) {
    return Json{{"vf", vf.vf}, {"trusted", vf.trusted}, {"spoof_check", vf.spoofCheck}};
}

std::string tpidText(uint16_t tpid) {
    // "0x", four digits and the NUL take 7 of the 8 bytes.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", tpid);
    return text;
}

// "0x8100": written in hexadecimal, as TPIDs are known.
uint16_t tpidFromJson(const std::string &text, const std::string &where) {
    // One to four digits after the prefix, so the value always fits 16 bits and std::stoul has
    // nothing to throw about. "0x" alone is too short, and "0x18100" is too long. The search for a
    // foreign character starts at 2 to pass over the prefix.
    const bool wellFormed =
        text.size() > 2 && text.size() <= 6 && text[0] == '0' &&
        (text[1] == 'x' || text[1] == 'X') &&
        text.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
    if (!wellFormed) {
        failAt(where, "expected a 16-bit hexadecimal value like \"0x8100\"");
    }
    return static_cast<uint16_t>(std::stoul(text.substr(2), nullptr, 16));
}

double numberAt(JsonObject &o, const char *key, double min) {
    const Json &value = o.required(key);
    // The type is tested first because get<double> throws the library's own exception on a text,
    // without the path. Infinity and NaN can arrive when hostToJson checks a tree built from a
    // Host, and the library would print them as null.
    if (!value.is_number() || !std::isfinite(value.get<double>()) || value.get<double>() < min) {
        failAt(o.at(key), min > 0 ? "expected a positive number" : "expected a number");
    }
    return value.get<double>();
}

ModuleDrift driftFromJson(const Json &value, const std::string &where) {
    JsonObject o(value, where);
    ModuleDrift d;
    // With a minimum of -INFINITY any finite number passes, negative ones included. The clock rate
    // has a tiny positive minimum instead, which shuts out zero and makes numberAt word its
    // message as "positive".
    d.rxDbPerHour = numberAt(o, "rx_db_per_hour", -INFINITY);
    d.since = numberAt(o, "since", -INFINITY);
    d.clockRate = numberAt(o, "clock_rate", 1e-9);
    o.finish();
    return d;
}

Module moduleFromJson(const Json &value, const std::string &where) {
    JsonObject o(value, where);
    Module m;
    const std::string kind = o.text("kind");
    if (kind != "sfp" && kind != "qsfp") {
        failAt(o.at("kind"), "expected sfp or qsfp");
    }
    // With the two accepted words settled above, anything but "sfp" is "qsfp" here.
    m.sfp = kind == "sfp";
    // A module without memory is no module: an empty image is refused as `module put` refuses
    // an empty file.
    if (!parseModuleImage(o.text("image"), m.image) || m.image.empty()) {
        failAt(o.at("image"),
               "expected hex digits of 1 to " + std::to_string(kMaxModuleImage) + " bytes");
    }
    // Left out, the length is that of the image. A given one is taken as it stands and may
    // disagree with the image, since the driver reports it separately.
    m.length = static_cast<uint32_t>(
        o.optionalInteger("length", 0, UINT32_MAX).value_or(static_cast<int64_t>(m.image.size())));
    if (const Json *drift = o.optional("drift")) {
        m.drift = driftFromJson(*drift, o.at("drift"));
    }
    o.finish();
    return m;
}

Json moduleToJson(const Module &m) {
    Json j{{"kind", m.sfp ? "sfp" : "qsfp"},
           {"length", m.length},
           {"image", moduleImageText(m.image)}};
    // Without a drift the key is left out, which moduleFromJson reads back as no drift.
    if (m.drift) {
        j["drift"] = Json{{"rx_db_per_hour", m.drift->rxDbPerHour},
                          {"since", m.drift->since},
                          {"clock_rate", m.drift->clockRate}};
    }
    return j;
}

DumpState dumpFromJson(const Json &value, const std::string &where) {
    JsonObject o(value, where);
    DumpState d;
    d.eetrack =
        static_cast<uint32_t>(o.optionalInteger("eetrack", 0, UINT32_MAX).value_or(d.eetrack));
    // Gives an unset optional for a missing key, because 0 is a valid cluster id and could not
    // stand for "none".
    auto cluster = [&o](const char *key) -> std::optional<uint32_t> {
        if (auto id = o.optionalInteger(key, 0, 255)) {
            return static_cast<uint32_t>(*id);
        }
        return std::nullopt;
    };
    d.endlessCluster = cluster("endless_cluster");
    d.longCluster = cluster("long_cluster");
    d.longBytes = static_cast<uint32_t>(o.optionalInteger("long_bytes", 0, UINT32_MAX).value_or(0));
    // Reads are counted from 1, so 0 is refused rather than taken as "never"; leaving the key out
    // does that.
    if (auto n = o.optionalInteger("fail_read", 1, INT64_MAX)) {
        d.failRead = static_cast<uint64_t>(*n);
    }
    d.failStatus =
        static_cast<uint32_t>(o.optionalInteger("fail_status", 0, UINT32_MAX).value_or(1));
    if (auto n = o.optionalInteger("oversize_read", 1, INT64_MAX)) {
        d.oversizeRead = static_cast<uint64_t>(*n);
    }
    d.oversizeLength =
        static_cast<uint32_t>(o.optionalInteger("oversize_length", 0, UINT32_MAX).value_or(5000));
    o.finish();
    return d;
}

// The settings that go with an optional one are written only beside it. A long_bytes held without
// a long_cluster is dropped and reads back as 0, and likewise fail_status returns to 1 and
// oversize_length to 5000.
Json dumpToJson(const DumpState &d) {
    Json j{{"eetrack", d.eetrack}};
    if (d.endlessCluster) {
        j["endless_cluster"] = *d.endlessCluster;
    }
    if (d.longCluster) {
        j["long_cluster"] = *d.longCluster;
        j["long_bytes"] = d.longBytes;
    }
    if (d.failRead) {
        j["fail_read"] = *d.failRead;
        j["fail_status"] = d.failStatus;
    }
    if (d.oversizeRead) {
        j["oversize_read"] = *d.oversizeRead;
        j["oversize_length"] = d.oversizeLength;
    }
    return j;
}

// The match is exact, case included. The number returned is a valid index into the families, which
// the callers store without another check.
int familyAt(JsonObject &o, const char *key) {
    std::string name = o.text(key);
    int family = familyFromName(name);
    if (family < 0) {
        failAt(o.at(key), "unknown driver family \"" + name + "\"");
    }
    return family;
}

// Fields are filled in an order that later steps depend on: the VF count before the VF settings,
// and the port's identity before the packages. Rules that span several ports, such as unique names
// and device ids, are left to checkHost.
Port portFromJson(const Json &value, const std::string &where) {
    JsonObject o(value, where);
    Port p;
    p.name = o.text("name");
    p.family = familyAt(o, "family");
    if (!parseDeviceId(o.text("device_id"), p.deviceId)) {
        failAt(o.at("device_id"), "expected 16 hex digits");
    }
    // Taken as plain text for now; validPci and validMac judge both once checkHost runs on the
    // whole host.
    p.pci = o.text("pci");
    p.mac = o.text("mac");
    p.vfs = static_cast<uint16_t>(o.optionalInteger("vfs", 0, UINT16_MAX).value_or(0));
    if (const Json *fec = o.optional("fec")) {
        p.fec = fecFromJson(*fec, o.at("fec"));
    }
    if (const Json *link = o.optional("link")) {
        p.link = linkFromJson(*link, o.at("link"));
    }
    if (const Json *rss = o.optional("rss")) {
        p.rss = rssFromJson(*rss, o.at("rss"));
    }
    p.vmdqLoopback = o.flag("vmdq_loopback", false);
    p.vfSettings = listFromJson<VfSettings>(o, "vf_settings", vfSettingsFromJson);
    // Requiring each id to be above the one before it rules out duplicates as well. With vfs at 4,
    // the ids 0, 2, 3 pass, while 0, 2, 2 fails at index 2 and a 4 fails the first test. Since vfs
    // is 0 when missing, a port without it can have no entries.
    for (size_t i = 0; i < p.vfSettings.size(); ++i) {
        if (p.vfSettings[i].vf >= p.vfs ||
            (i > 0 && p.vfSettings[i].vf <= p.vfSettings[i - 1].vf)) {
            failAt(o.at("vf_settings") + "[" + std::to_string(i) + "]",
                   "VF ids must be below the VF count, each once, in ascending order");
        }
    }
    if (auto tpid = o.optionalText("outer_tpid")) {
        p.outerTpid = tpidFromJson(*tpid, o.at("outer_tpid"));
    }
    // The upper bound equals kCounterMax, where countUp stops, so a counter that has run to its
    // end can still be loaded.
    p.vfRestarts =
        static_cast<uint64_t>(o.optionalInteger("vf_restarts", 0, INT64_MAX).value_or(0));
    if (const Json *module = o.optional("module")) {
        p.module = moduleFromJson(*module, o.at("module"));
    }
    if (const Json *pxq = o.optional("pxq")) {
        // Both tests look at the port as read so far, so this block has to stay below the fields
        // that describe it.
        if (!holdsPackages(p) || !isPort0(p)) {
            failAt(o.at("pxq"), "only port 0 of a tolvn or solq adapter holds packages");
        }
        p.pxq = pxqFromJson(*pxq, o.at("pxq"), p.family);
    }
    if (const Json *dump = o.optional("dump")) {
        p.dump = dumpFromJson(*dump, o.at("dump"));
    }
    o.finish();
    return p;
}

Json portToJson(const Port &p) {
    // Made an array explicitly: a port without VF settings then writes [] instead of null.
    Json vfSettings = Json::array();
    for (const VfSettings &vf : p.vfSettings) {
        vfSettings.push_back(vfSettingsToJson(vf));
    }
    Json j{{"name", p.name},
           {"family", familyName(p.family)},
           {"device_id", deviceIdText(p.deviceId)},
           {"pci", p.pci},
           {"mac", p.mac},
           {"vfs", p.vfs},
           {"fec", fecToJson(p.fec)},
           {"link", linkToJson(p.link)},
           {"rss", rssToJson(p.rss)},
           {"vmdq_loopback", p.vmdqLoopback},
           {"vf_settings", vfSettings},
           {"outer_tpid", tpidText(p.outerTpid)},
           {"vf_restarts", p.vfRestarts},
           {"dump", dumpToJson(p.dump)}};
    // The same condition under which portFromJson accepts the key. Written for another port, it
    // would make a file that the loader refuses.
    if (holdsPackages(p) && isPort0(p)) {
        j["pxq"] = pxqToJson(p.pxq);
    }
    return j;
}

// An empty port has no "module" key.
Json withModule(Json port, const Port &p) {
    if (p.module) {
        port["module"] = moduleToJson(*p.module);
    }
    return port;
}

Fault faultFromJson(const Json &value, const std::string &where) {
    JsonObject o(value, where);
    Fault f;
    f.id = static_cast<uint32_t>(o.integer("id", 1, UINT32_MAX));
    f.port = o.optionalText("port");
    // familyAt insists on a text, so the key is looked for first and the family stays unset when
    // it is missing.
    if (o.optional("family") != nullptr) {
        f.family = familyAt(o, "family");
    }
    const Json &on = o.required("callback");
    // The word "open" is the only way to name the open callback; its number 0 lies outside the
    // range accepted below.
    if (on.is_string() && on.get<std::string>() == "open") {
        f.callback = kFaultOnOpen;
    } else {
        f.callback = static_cast<uint32_t>(integerAt(on, o.at("callback"), 16, 19));
    }
    if (auto sub = o.optionalInteger("subcommand", 0, UINT32_MAX)) {
        f.subcommand = static_cast<uint32_t>(*sub);
    }
    // The two keys share one status field, and which of them was given becomes the platform flag.
    // The range covers signed and unsigned spellings of a 32-bit value, and the number is kept as
    // it was written.
    auto platform = o.optionalInteger("platform_status", INT32_MIN, UINT32_MAX);
    auto driver = o.optionalInteger("driver_status", INT32_MIN, UINT32_MAX);
    // Equal means both or neither were given. Past this test exactly one holds a value, so reading
    // *driver when platform is empty is valid.
    if (platform.has_value() == driver.has_value()) {
        failAt(where, "give exactly one of platform_status and driver_status");
    }
    f.platform = platform.has_value();
    f.status = platform ? *platform : *driver;
    const Json &remaining = o.required("remaining");
    // "always" leaves the count unset. That is not the same as 0, which is a count like any other
    // and is stored as one.
    if (remaining.is_string() && remaining.get<std::string>() == "always") {
        f.remaining.reset();
    } else {
        f.remaining = static_cast<uint64_t>(integerAt(remaining, o.at("remaining"), 0, INT64_MAX));
    }
    f.hits = static_cast<uint64_t>(o.optionalInteger("hits", 0, INT64_MAX).value_or(0));
    o.finish();
    return f;
}

Json faultToJson(const Fault &f) {
    Json j{{"id", f.id}};
    if (f.port) {
        j["port"] = *f.port;
    }
    if (f.family) {
        j["family"] = familyName(*f.family);
    }
    // Both arms are wrapped in Json because a text and a number have no common type for the
    // conditional; "remaining" below needs the same.
    j["callback"] = f.callback == kFaultOnOpen ? Json("open") : Json(f.callback);
    if (f.subcommand) {
        j["subcommand"] = *f.subcommand;
    }
    j[f.platform ? "platform_status" : "driver_status"] = f.status;
    j["remaining"] = f.remaining ? Json(*f.remaining) : Json("always");
    j["hits"] = f.hits;
    return j;
}

// A missing key gives an empty list, so callers need no case for it. Each item is read with its
// index added to the path, as in "ports[2]", and the first one that fails ends the whole read. The
// declaration further up lets portFromJson use this before its definition.
template <typename T, typename Read>
std::vector<T> listFromJson(JsonObject &o, const char *key, Read read) {
    std::vector<T> items;
    const Json *list = o.optional(key);
    if (list == nullptr) {
        return items;
    }
    if (!list->is_array()) {
        failAt(o.at(key), "expected a list");
    }
    for (size_t i = 0; i < list->size(); ++i) {
        items.push_back(read((*list)[i], o.at(key) + "[" + std::to_string(i) + "]"));
    }
    return items;
}

} // namespace

// Unlike fecModeToJson this always gives text: 1 becomes "RS-FEC" and 7 becomes "7".
std::string fecModeText(uint32_t mode) {
    const char *name = fecModeName(mode);
    return name != nullptr ? name : std::to_string(mode);
}

namespace {

// The library's text without its "[json.exception...] " tag.
std::string libraryText(const Json::exception &e) {
    std::string what = e.what();
    auto tag = what.find("] ");
    // Skips the bracket and the blank after it. A message without such a tag is returned whole.
    return tag == std::string::npos ? what : what.substr(tag + 2);
}

// Declared here for hostFromJson and defined in the unnamed namespace reopened below, which is the
// same one within this source file.
Host hostFromRoot(const Json &root);

} // namespace

Host hostFromJson(const std::string &text) {
    Json root;
    try {
        // The value built goes one call deeper per level of nesting on destruction: a file
        // nested a hundred thousand levels deep is refused while it is read.
        root = parseJsonText(text, kMaxStateDepth);
    } catch (const StateError &e) {
        // Only errors of the parse itself get this prefix. A StateError about the content leaves
        // the second block unchanged.
        throw StateError(std::string("not valid JSON: ") + e.what());
    }
    // Library exceptions, for instance from a value of an unexpected type, are turned into
    // StateError, so callers have one type to catch.
    try {
        return hostFromRoot(root);
    } catch (const Json::exception &e) {
        throw StateError(libraryText(e));
    }
}

namespace {

Host hostFromRoot(const Json &root) {
    JsonObject o(root, "");
    // Read before anything else, so a file of another format is refused for its format and not for
    // some key that differs.
    int64_t format = o.integer("format", 0, INT32_MAX);
    if (format != kStateFormat) {
        failAt("format", "this simulated host reads format " + std::to_string(kStateFormat) +
                             ", the file has " + std::to_string(format));
    }
    Host host;
    // A family missing from the file has no driver loaded.
    for (FamilyState &f : host.families) {
        f.loaded = false;
    }
    if (const Json *families = o.optional("families")) {
        JsonObject fo(*families, "families");
        // An entry without "loaded" counts as loaded, unlike a family that is missing. {"tolvn":
        // {}} therefore loads tolvn alone, with the default open status and no persistent trust.
        for (int f = 0; f < kFamilyCount; ++f) {
            const Json *entry = fo.optional(familyName(f));
            if (entry == nullptr) {
                continue;
            }
            JsonObject e(*entry, fo.at(familyName(f)));
            host.families[f].loaded = e.flag("loaded", true);
            host.families[f].openStatus =
                static_cast<int32_t>(e.optionalInteger("open_status", INT32_MIN, INT32_MAX)
                                         .value_or(kDefaultOpenStatus));
            host.families[f].persistentTrust = e.flag("persistent_trust", false);
            e.finish();
        }
        fo.finish();
    }
    host.ports = listFromJson<Port>(o, "ports", portFromJson);
    host.faults = listFromJson<Fault>(o, "faults", faultFromJson);
    o.finish();
    // Runs last because duplicate names, ids and the port limit can only be seen with the complete
    // lists.
    std::string problem = checkHost(host);
    if (!problem.empty()) {
        throw StateError(problem);
    }
    return host;
}

} // namespace

// Writes every family, loaded or not, so nothing depends on the defaults for missing ones when the
// text is read again. With `check`, a host the loader would refuse ends in an exception and no
// text is returned; without it, the text is made without that test.
std::string hostToJson(const Host &host, bool check) {
    Json families = Json::object();
    for (int f = 0; f < kFamilyCount; ++f) {
        families[familyName(f)] = Json{{"loaded", host.families[f].loaded},
                                       {"open_status", host.families[f].openStatus},
                                       {"persistent_trust", host.families[f].persistentTrust}};
    }
    Json ports = Json::array();
    for (const Port &p : host.ports) {
        ports.push_back(withModule(portToJson(p), p));
    }
    Json faults = Json::array();
    for (const Fault &f : host.faults) {
        faults.push_back(faultToJson(f));
    }
    Json root{
        {"format", kStateFormat}, {"families", families}, {"ports", ports}, {"faults", faults}};
    if (check) {
        // The values the text is made of, read as the loader reads the text: the same checks,
        // without lexing the text again.
        try {
            // The Host built here is thrown away; what counts is whether reading it throws.
            hostFromRoot(root);
        } catch (const Json::exception &e) {
            throw StateError(libraryText(e));
        }
    }
    // Replace rather than throw on bytes that are not UTF-8: a state must always be writable.
    return root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace ksim
