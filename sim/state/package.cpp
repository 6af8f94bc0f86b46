/*
 * Builds, checks and stores the package files of the simulated drivers, and carries a port's
 * package state to and from JSON. placePackage picks the family's folder, has makePackage lay out
 * the bytes and writes them there, while parsePackage turns such bytes back into a PackageHeader.
 * Both directions use the same offsets and packageCrc, so a change of layout has to suit both. The
 * JSON pair likewise shares its key names. Nothing is kept between calls.
 */
#include "state/package.h"

#include "state/state_file.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ksim {

namespace {

constexpr char kMagic[4] = {'V', 'P', 'X', 'Q'};
constexpr uint32_t kFormat = 1;
constexpr uint32_t kSegmentType = 1;
constexpr size_t kFormatAt = 4;
constexpr size_t kSegmentAt = 8;
constexpr size_t kSizeAt = 12;
constexpr size_t kCrcAt = 16;
constexpr size_t kFamilyAt = 20;
// Within the segment.
constexpr size_t kTypeAt = 0;
constexpr size_t kTrackAt = 4;
constexpr size_t kNameAt = 12;
constexpr size_t kNameWidth = 32;
constexpr size_t kVersionAt = 44;
// The version ends the header: 44 + 4 = 48. kPackageMinSize counts the same 48 bytes, so the two
// must change together.
constexpr size_t kSegmentHeader = 48;

constexpr size_t kMaxPackages = 13; // what one list reply carries

// The caller makes sure that b holds four bytes from at. Each byte is widened before its shift,
// because a byte of 0x80 or more shifted by 24 would not fit the int it is otherwise promoted to.
uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

void putLe32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// CRC-32 (IEEE 802.3, reflected) of each byte value: a load checks the whole file, up to
// megabytes, and a bit at a time was half of its run.
constexpr std::array<uint32_t, 256> kCrcTable = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) {
            // The subtraction gives all ones when the low bit is set and zero when not, so the
            // polynomial is applied without a branch. For i = 128 the bit reaches the bottom after
            // seven shifts and the eighth leaves 0xedb88320.
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        t[i] = c;
    }
    return t;
}();

// CRC-32 of the file with its CRC field counted as zero.
uint32_t packageCrc(const std::vector<uint8_t> &b) {
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < b.size(); ++i) {
        // Bytes 16 to 19 count as zero, so the result is the same before the field is filled in
        // and after.
        const uint8_t byte = i >= kCrcAt && i < kCrcAt + 4 ? 0 : b[i];
        crc = (crc >> 8) ^ kCrcTable[(crc ^ byte) & 0xffu];
    }
    return ~crc;
}

std::string packageText(const std::string &what) {
    return "not a package of the simulated drivers: " + what;
}

} // namespace

std::vector<uint8_t> makePackage(const PackageHeader &header, size_t size) {
    // The zero fill matters: it pads the name and supplies the segment's field at 8, neither of
    // which is written in full below. A size under 80 becomes 80, a package with no payload.
    std::vector<uint8_t> b(size < kPackageMinSize ? kPackageMinSize : size, 0);
    // A payload that differs at every position, so that a byte lost or moved on the way
    // changes the CRC.
    uint32_t x = header.trackId ^ static_cast<uint32_t>(b.size()) ^ 0x9e3779b9u;
    for (size_t i = kPackageSegment + kSegmentHeader; i < b.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = static_cast<uint8_t>(x);
    }
    std::memcpy(b.data(), kMagic, sizeof kMagic);
    putLe32(b, kFormatAt, kFormat);
    putLe32(b, kSegmentAt, kPackageSegment);
    putLe32(b, kSizeAt, static_cast<uint32_t>(b.size()));
    putLe32(b, kFamilyAt, static_cast<uint32_t>(header.family));
    putLe32(b, kPackageSegment + kTypeAt, kSegmentType);
    putLe32(b, kPackageSegment + kTrackAt, header.trackId);
    // A longer name is cut to 31 bytes, so the last of its 32 bytes stays NUL.
    const size_t n = header.name.size() < kPackageNameMax ? header.name.size() : kPackageNameMax;
    std::memcpy(b.data() + kPackageSegment + kNameAt, header.name.data(), n);
    std::memcpy(b.data() + kPackageSegment + kVersionAt, header.version.data(), 4);
    // Comes last because the CRC covers every field written above.
    putLe32(b, kCrcAt, packageCrc(b));
    return b;
}

std::string parsePackage(const std::vector<uint8_t> &b, PackageHeader &header, bool &damaged) {
    damaged = false;
    // The size test must come first: it keeps this compare and the reads at fixed offsets below
    // inside the buffer.
    if (b.size() < kPackageMinSize || std::memcmp(b.data(), kMagic, sizeof kMagic) != 0) {
        return packageText("no VPXQ header");
    }
    if (le32(b, kFormatAt) != kFormat) {
        return packageText("format " + std::to_string(le32(b, kFormatAt)));
    }
    // Reached only with the right magic and format, so changed bytes there are reported as no
    // package rather than as damage. A file of 100 bytes cut to 90 still says 100 and ends here,
    // before its CRC is computed.
    if (le32(b, kSizeAt) != b.size() || le32(b, kCrcAt) != packageCrc(b)) {
        damaged = true;
        return "the package is damaged: its size or CRC does not match its content";
    }
    // Held in 64 bits so that the sum below cannot wrap: in 32 bits, 0xfffffff0 + 48 would be 32
    // and pass as inside the file. The type is read only once the range is known to be good.
    const uint64_t segment = le32(b, kSegmentAt);
    if (segment < kFamilyAt + 4 || segment + kSegmentHeader > b.size() ||
        le32(b, static_cast<size_t>(segment) + kTypeAt) != kSegmentType) {
        return packageText("no segment where the header says");
    }
    const size_t s = static_cast<size_t>(segment);
    header.family = static_cast<int>(le32(b, kFamilyAt));
    header.trackId = le32(b, s + kTrackAt);
    const char *name = reinterpret_cast<const char *>(b.data() + s + kNameAt);
    // Reads at most 31 bytes, so a name field without a NUL still ends inside the field. The
    // header is filled in only after all checks have passed.
    header.name.assign(name, strnlen(name, kNameWidth - 1));
    std::memcpy(header.version.data(), b.data() + s + kVersionAt, 4);
    return "";
}

std::string versionText(const std::array<uint8_t, 4> &v) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
           std::to_string(v[3]);
}

bool parseVersion(const std::string &text, std::array<uint8_t, 4> &version) {
    unsigned parts[4];
    char end;
    if (std::sscanf(text.c_str(), "%3u.%3u.%3u.%3u%c", &parts[0], &parts[1], &parts[2], &parts[3],
                    &end) != 4 ||
        text.find_first_not_of("0123456789.") != std::string::npos) {
        return false;
    }
    for (size_t i = 0; i < 4; ++i) {
        if (parts[i] > 255) {
            return false;
        }
        version[i] = static_cast<uint8_t>(parts[i]);
    }
    return true;
}

std::string placePackage(const std::string &statePath, const PackageHeader &header,
                         const std::string &fileName, size_t size) {
    if (fileName.empty() || fileName == "." || fileName == ".." ||
        fileName.find('/') != std::string::npos) {
        throw StateError("\"" + fileName + "\" is not a file name");
    }
    const std::string folder = packageStoreFolder(statePath, familyName(header.family));
    try {
        makeHostFolder(statePath, folder);
    } catch (const StateError &e) {
        throw StateError("cannot use the folder " + folder + ": " + e.what());
    }
    const std::string path = folder + "/" + fileName;
    const std::vector<uint8_t> bytes = makePackage(header, size);
    // A link in the store is not written through; a FIFO there does not hold the run.
    const int fd = open(path.c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    struct stat st;
    // Asks about the descriptor rather than the path, so the answer is for the very file that will
    // be written.
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        throw StateError(path + ": not a regular file");
    }
    // The descriptor is closed whether or not the write worked, and an error from close counts
    // only when there was none before, so the first cause is the one reported.
    int err = fd < 0 ? errno : writeFully(fd, bytes.data(), bytes.size());
    if (fd >= 0 && close(fd) != 0 && err == 0) {
        err = errno;
    }
    if (err != 0) {
        throw StateError("cannot write " + path + ": " + std::strerror(err));
    }
    return path;
}

// The range test comes first because family is the index into the table.
bool holdsPackages(const Port &port) {
    return port.family >= 0 && port.family < kFamilyCount &&
           kDriverFamilies[port.family].store.directory != nullptr;
}

bool isPort0(const Port &port) {
    return !port.pci.empty() && port.pci.back() == '0'; // the host keeps "ssss:bb:dd.f"
}

Port *adapterPort0(Host &host, const Port &port) {
    for (Port &p : host.ports) {
        // The first ten characters, "0000:3b:00" of "0000:3b:00.1", are the address without its
        // function. The result points into host.ports and may be the port passed in.
        if (p.family == port.family && isPort0(p) && p.pci.compare(0, 10, port.pci, 0, 10) == 0) {
            return &p;
        }
    }
    return nullptr;
}

PxqState pxqFromJson(const Json &value, const std::string &where, int family) {
    JsonObject o(value, where);
    PxqState state;
    // A solq adapter has one package loaded at most; tolvn profiles up to what a list carries.
    const size_t most = family == kFamilySolq ? 1 : kMaxPackages;
    if (const Json *list = o.optional("packages")) {
        if (!list->is_array() || list->size() > most) {
            failAt(o.at("packages"), family == kFamilySolq
                                         ? "expected a list of one solq package at most"
                                         : "expected a list of 13 tolvn profiles at most");
        }
        for (size_t i = 0; i < list->size(); ++i) {
            JsonObject p((*list)[i], o.at("packages") + "[" + std::to_string(i) + "]");
            PxqPackage package;
            package.name = p.text("name");
            if (package.name.size() > 63) {
                failAt(p.at("name"), "at most 63 characters");
            }
            package.trackId = static_cast<uint32_t>(p.integer("track_id", 0, UINT32_MAX));
            package.version = p.text("version");
            if (package.version.size() > 31) {
                failAt(p.at("version"), "at most 31 characters");
            }
            package.size = static_cast<uint32_t>(p.integer("size", 0, UINT32_MAX));
            // Must follow the last read of p, since it refuses the keys not asked for by then.
            p.finish();
            state.packages.push_back(package);
        }
    }
    // Without the key, the default of PxqState stays; a missing reset_left below is 0.
    state.resetPolls = static_cast<uint32_t>(
        o.optionalInteger("reset_polls", 0, UINT32_MAX).value_or(state.resetPolls));
    state.neverRecover = o.flag("never_recover", false);
    state.resetLeft =
        static_cast<uint32_t>(o.optionalInteger("reset_left", 0, UINT32_MAX).value_or(0));
    o.finish();
    return state;
}

Json pxqToJson(const PxqState &state) {
    // Starts as an array so that no packages are written as [], not null, which pxqFromJson would
    // refuse.
    Json packages = Json::array();
    for (const PxqPackage &p : state.packages) {
        packages.push_back(
            {{"name", p.name}, {"track_id", p.trackId}, {"version", p.version}, {"size", p.size}});
    }
    return Json{{"packages", packages},
                {"reset_polls", state.resetPolls},
                {"never_recover", state.neverRecover},
                {"reset_left", state.resetLeft}};
}

} // namespace ksim
