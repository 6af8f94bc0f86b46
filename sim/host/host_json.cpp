/*
 * Turns the text of a state file into a Host and a Host back into text. hostFromJson parses the
 * text, checks the format number first, then reads families, ports and faults through JsonObject,
 * and has checkHost judge the finished host before handing it out. The readers pass a `where` path
 * down, so a complaint from failAt can point at the exact field. Readers and writers come in pairs
 * that must agree on keys and spellings, or a saved state could not be read back.
 */
#include "host/host_json.h"

#include "host/json_fields.h"

namespace ksim {

namespace {

// Accepts a name or any unsigned 32-bit number. A number gets no check against the known modes, so
// a caller that uses the result as an index has to insist on a name, as fecFromJson does for its
// list.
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

// A mode without a name is written as its number, which fecModeFromJson takes back unchanged.
Json fecModeToJson(uint32_t mode) {
    const char *name = fecModeName(mode);
    return name != nullptr ? Json(name) : Json(mode);
}

FecState fecFromJson(const Json &value, const std::string &where) {
    JsonObject o(value, where);
    FecState fec;
    fec.requested = fecModeFromJson(o.required("requested"), o.at("requested"));
    fec.active = fecModeFromJson(o.required("active"), o.at("active"));
    const Json &supported = o.required("supported");
    if (!supported.is_array()) {
        failAt(o.at("supported"), "expected a list of FEC mode names");
    }
    // Clears whatever FecState starts with, so the list alone decides; an empty list leaves no
    // mode supported.
    fec.supported.fill(false);
    for (size_t i = 0; i < supported.size(); ++i) {
        std::string at = o.at("supported") + "[" + std::to_string(i) + "]";
        // Numbers are refused here although fecModeFromJson would take them: the value becomes an
        // index into the array below, and 4294967295 would land far outside it.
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

// Every key is optional, so an empty object is a valid dump description. The cluster and read
// triggers stay unset when their key is absent, which differs from a value of 0: cluster 0 is a
// real choice.
DumpState dumpFromJson(const Json &value, const std::string &where) {
    JsonObject o(value, where);
    DumpState d;
    d.eetrack =
        static_cast<uint32_t>(o.optionalInteger("eetrack", 0, UINT32_MAX).value_or(d.eetrack));
    auto cluster = [&o](const char *key) -> std::optional<uint32_t> {
        if (auto id = o.optionalInteger(key, 0, 255)) {
            return static_cast<uint32_t>(*id);
        }
        return std::nullopt;
    };
    d.endlessCluster = cluster("endless_cluster");
    d.longCluster = cluster("long_cluster");
    d.longBytes = static_cast<uint32_t>(o.optionalInteger("long_bytes", 0, UINT32_MAX).value_or(0));
    // Read numbers start at 1, so 0 is rejected rather than taken as "no failure"; leaving the key
    // out says that.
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

// long_bytes, fail_status and oversize_length go out only with the key they belong to; without it
// a later load gives them their defaults 0, 1 and 5000.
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

// The result indexes kFamilyNames when a port or fault is written back, so a negative answer from
// familyFromName must not get past here.
int familyAt(JsonObject &o, const char *key) {
    std::string name = o.text(key);
    int family = familyFromName(name);
    if (family < 0) {
        failAt(o.at(key), "unknown driver family \"" + name + "\"");
    }
    return family;
}

Port portFromJson(const Json &value, const std::string &where) {
    JsonObject o(value, where);
    Port p;
    p.name = o.text("name");
    p.family = familyAt(o, "family");
    if (!parseDeviceId(o.text("device_id"), p.deviceId)) {
        failAt(o.at("device_id"), "expected 16 hex digits");
    }
    p.pci = o.text("pci");
    p.mac = o.text("mac");
    p.vfs = static_cast<uint16_t>(o.optionalInteger("vfs", 0, UINT16_MAX).value_or(0));
    if (const Json *fec = o.optional("fec")) {
        p.fec = fecFromJson(*fec, o.at("fec"));
    }
    if (const Json *dump = o.optional("dump")) {
        p.dump = dumpFromJson(*dump, o.at("dump"));
    }
    o.finish();
    return p;
}

Json portToJson(const Port &p) {
    return Json{{"name", p.name},
                {"family", kFamilyNames[p.family]},
                {"device_id", deviceIdText(p.deviceId)},
                {"pci", p.pci},
                {"mac", p.mac},
                {"vfs", p.vfs},
                {"fec", fecToJson(p.fec)},
                {"dump", dumpToJson(p.dump)}};
}

Fault faultFromJson(const Json &value, const std::string &where) {
    JsonObject o(value, where);
    Fault f;
    f.id = static_cast<uint32_t>(o.integer("id", 1, UINT32_MAX));
    f.port = o.optionalText("port");
    if (o.optional("family") != nullptr) {
        f.family = familyAt(o, "family");
    }
    const Json &on = o.required("callback");
    if (on.is_string() && on.get<std::string>() == "open") {
        f.callback = kFaultOnOpen;
    } else {
        f.callback = static_cast<uint32_t>(integerAt(on, o.at("callback"), 16, 19));
    }
    if (auto sub = o.optionalInteger("subcommand", 0, UINT32_MAX)) {
        f.subcommand = static_cast<uint32_t>(*sub);
    }
    // The range spans signed and unsigned 32-bit values, so a status may be given as -1 or as
    // 4294967295; both become the same 32 bits when invokeDriver casts them.
    auto platform = o.optionalInteger("platform_status", INT32_MIN, UINT32_MAX);
    auto driver = o.optionalInteger("driver_status", INT32_MIN, UINT32_MAX);
    // Equal answers mean both keys are there or neither is, and both cases are refused; past this
    // test exactly one of the two holds a value to dereference.
    if (platform.has_value() == driver.has_value()) {
        failAt(where, "give exactly one of platform_status and driver_status");
    }
    f.platform = platform.has_value();
    f.status = platform ? *platform : *driver;
    // "always" is kept as an unset `remaining`, a number as a count. 0 stays distinct from unset,
    // so it is written back as 0 and not as "always".
    const Json &remaining = o.required("remaining");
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
        j["family"] = kFamilyNames[*f.family];
    }
    j["callback"] = f.callback == kFaultOnOpen ? Json("open") : Json(f.callback);
    if (f.subcommand) {
        j["subcommand"] = *f.subcommand;
    }
    j[f.platform ? "platform_status" : "driver_status"] = f.status;
    j["remaining"] = f.remaining ? Json(*f.remaining) : Json("always");
    j["hits"] = f.hits;
    return j;
}

// An absent key gives an empty list, while a value that is not a list is an error. Each element is
// read with its index added to the path, so a mistake in the third port is reported under [2].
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

std::string fecModeText(uint32_t mode) {
    const char *name = fecModeName(mode);
    return name != nullptr ? name : std::to_string(mode);
}

Host hostFromJson(const std::string &text) {
    Json root;
    try {
        root = Json::parse(text);
    } catch (const Json::parse_error &e) {
        // The library's text carries the byte position; drop its "[json.exception...]" tag.
        std::string what = e.what();
        // The tag ends at the first "] ", and adding 2 skips the bracket and the space. Text
        // without a tag is used whole.
        auto tag = what.find("] ");
        throw StateError("not valid JSON: " +
                         (tag == std::string::npos ? what : what.substr(tag + 2)));
    }
    JsonObject o(root, "");
    // Checked before any other key, so a file of another format is reported as that and not as a
    // puzzling error about some field.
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
        for (int f = 0; f < kFamilyCount; ++f) {
            const Json *entry = fo.optional(kFamilyNames[f]);
            if (entry == nullptr) {
                continue;
            }
            JsonObject e(*entry, fo.at(kFamilyNames[f]));
            // An entry that is present counts as loaded unless it says otherwise, so {} means a
            // loaded driver with kDefaultOpenStatus.
            host.families[f].loaded = e.flag("loaded", true);
            host.families[f].openStatus =
                static_cast<int32_t>(e.optionalInteger("open_status", INT32_MIN, INT32_MAX)
                                         .value_or(kDefaultOpenStatus));
            e.finish();
        }
        fo.finish();
    }
    host.ports = listFromJson<Port>(o, "ports", portFromJson);
    host.faults = listFromJson<Fault>(o, "faults", faultFromJson);
    o.finish();
    std::string problem = checkHost(host);
    if (!problem.empty()) {
        throw StateError(problem);
    }
    return host;
}

// All families are written, unloaded ones too, with "loaded" spelled out: an entry without it
// would be read back as loaded.
std::string hostToJson(const Host &host) {
    Json families = Json::object();
    for (int f = 0; f < kFamilyCount; ++f) {
        families[kFamilyNames[f]] =
            Json{{"loaded", host.families[f].loaded}, {"open_status", host.families[f].openStatus}};
    }
    Json ports = Json::array();
    for (const Port &p : host.ports) {
        ports.push_back(portToJson(p));
    }
    Json faults = Json::array();
    for (const Fault &f : host.faults) {
        faults.push_back(faultToJson(f));
    }
    Json root{
        {"format", kStateFormat}, {"families", families}, {"ports", ports}, {"faults", faults}};
    // Replace rather than throw on bytes that are not UTF-8: a state must always be writable.
    return root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace ksim
