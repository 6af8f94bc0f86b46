// korvel-sff as support engineers run it: an SFP's A2h page alone, truncated and pasted
// dumps, several files in one run, --version, and files that must neither hang nor be read.
#include "fixture_files.h"
#include "hex_dumps.h"
#include "real_images.h"
#include "simhost_test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace simtest {
namespace {

using Bytes = std::vector<uint8_t>;

Process sff(const std::vector<std::string> &args, unsigned timeoutSeconds = 0) {
    std::vector<std::string> argv{KORVEL_SFF_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, {}, timeoutSeconds);
}

std::string field(const std::string &label, const std::string &value) {
    std::string padded = label;
    padded.resize(std::max<size_t>(35, label.size()), ' ');
    return "\t" + padded + ": " + value + "\n";
}

// Whether `out` has the field line of `label` with `value`, whatever the column of its colon
// (the diagnostics report widens it for its longest label).
bool hasField(const std::string &out, const std::string &label, const std::string &value) {
    size_t at = 0;
    while ((at = out.find("\t" + label + " ", at)) != std::string::npos) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        const size_t colon = line.find(": ");
        if (colon != std::string::npos && line.substr(colon + 2) == value &&
            line.find_first_not_of(' ', label.size() + 1) == colon) {
            return true;
        }
        at = end;
    }
    return false;
}

void put16(Bytes &image, size_t at, unsigned value) {
    image[at] = static_cast<uint8_t>(value >> 8);
    image[at + 1] = static_cast<uint8_t>(value);
}

void setCheckCode(Bytes &image, size_t first, size_t at) {
    unsigned sum = 0;
    for (size_t i = first; i < at; ++i) {
        sum += image[i];
    }
    image[at] = static_cast<uint8_t>(sum);
}

// An SFP with monitoring (internally calibrated, average power, flags): thresholds, readings
// and a raised Rx power low alarm in A2h, its check codes in place.
Bytes sfpImage() {
    Bytes image(512, 0);
    image[0] = 0x03;
    image[1] = 0x04;
    image[2] = 0x07;
    const char vendor[] = "ACME OPTICS     ";
    for (size_t i = 0; i < 16; ++i) {
        image[20 + i] = static_cast<uint8_t>(vendor[i]);
    }
    image[92] = 0x68;
    image[93] = 0x80;
    setCheckCode(image, 0, 63);
    setCheckCode(image, 64, 95);
    const size_t a2 = 256;
    const unsigned limits[] = {0x5000, 0xf600, 0x4b00, 0xfb00, 36300, 29700, 34650,
                               31350,  6000,   1000,   5500,   1500,  12589, 1862,
                               10000,  2512,   12589,  407,    10000, 813};
    for (size_t i = 0; i < 20; ++i) {
        put16(image, a2 + 2 * i, limits[i]);
    }
    put16(image, a2 + 96, 0x1980); // 25.5 C
    put16(image, a2 + 98, 33000);
    put16(image, a2 + 100, 3250);
    put16(image, a2 + 102, 5623);
    put16(image, a2 + 104, 300); // 0.03 mW: below both Rx power low limits
    image[a2 + 113] = 0x40;      // Rx power low alarm
    image[a2 + 117] = 0x40;      // Rx power low warning
    setCheckCode(image, a2, a2 + 95);
    return image;
}

Bytes slice(const Bytes &bytes, size_t from, size_t to) {
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to));
}

void writeBytes(const std::string &path, const Bytes &bytes) {
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

// Hex bytes without offsets, `perLine` a line, each as `format` prints it.
std::string plainBytes(const Bytes &bytes, size_t perLine, const char *format) {
    std::string text;
    char cell[16];
    for (size_t at = 0; at < bytes.size(); ++at) {
        std::snprintf(cell, sizeof cell, format, bytes[at]);
        text += cell;
        if (at % perLine == perLine - 1 || at + 1 == bytes.size()) {
            text += "\n";
        }
    }
    return text;
}

// As od -tx1 prints a file: octal offsets, and "*" for lines repeated.
std::string odDump(const Bytes &bytes) {
    std::string text, previous;
    bool starred = false;
    char cell[32];
    for (size_t at = 0; at < bytes.size(); at += 16) {
        std::string hex;
        for (size_t i = at; i < at + 16 && i < bytes.size(); ++i) {
            std::snprintf(cell, sizeof cell, " %02x", bytes[i]);
            hex += cell;
        }
        if (hex == previous) {
            text += starred ? "" : "*\n";
            starred = true;
            continue;
        }
        starred = false;
        previous = hex;
        std::snprintf(cell, sizeof cell, "%07zo", at);
        text += cell + hex + "\n";
    }
    std::snprintf(cell, sizeof cell, "%07zo\n", bytes.size());
    return text + cell;
}

std::string quoted(const std::string &text, const std::string &mark) {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        out += mark + text.substr(start, end - start) + "\n";
        start = end + 1;
    }
    return out;
}

// The output from its first line with `label` on.
std::string fromLabel(const std::string &out, const std::string &label) {
    const size_t at = out.find("\t" + label + " ");
    return at == std::string::npos ? "" : out.substr(at);
}

TEST(KorvelSffInput, A2hPageAloneShowsTheDiagnosticsOfTheWholeImage) {
    TempState dir;
    const Bytes image = sfpImage();
    const Bytes a2h = slice(image, 256, 512);
    writeBytes(dir.dir() + "/whole.bin", image);
    Process whole = sff({dir.dir() + "/whole.bin"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string diagnostics = fromLabel(whole.out, "Health");
    ASSERT_TRUE(hasField(diagnostics, "Laser rx power low alarm", "On")) << diagnostics;
    const std::string expected =
        field("Layout", "SFP (SFF-8472), A2h page alone, 256 bytes") +
        field("Note", "an A2h page without its A0h page: monitoring assumed implemented, "
                      "internally calibrated, average received power, with alarm and warning "
                      "flags") +
        diagnostics;
    const std::string d = dir.dir() + "/a2h";
    writeBytes(d + ".bin", a2h);
    writeFile(d + ".ethtool", korvel_EthtoolDump(a2h, 0x100)); // as ethtool prints A2h
    writeFile(d + ".ethtool0", korvel_EthtoolDump(a2h, 0));
    writeFile(d + ".xxd", korvel_XxdDump(a2h));
    writeFile(d + ".od", plainBytes(a2h, 16, " %02x"));
    for (const char *form : {".bin", ".ethtool", ".ethtool0", ".xxd", ".od"}) {
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{d + form}, std::vector<std::string>{"--sfp", d + form}}) {
            Process p = sff(args);
            EXPECT_EQ(p.status, 0) << form << p.err;
            EXPECT_EQ(p.out, expected) << form;
            EXPECT_EQ(p.err, "") << form;
        }
    }
    const Json page = Json::parse(sff({"--json", d + ".bin"}).out);
    const Json all = Json::parse(sff({"--json", dir.dir() + "/whole.bin"}).out);
    EXPECT_EQ(page["diagnostics"], all["diagnostics"]);
    EXPECT_EQ(page["fields"], Json::array());
    EXPECT_EQ(page["length"], 256);
    ASSERT_EQ(page["notes"].size(), 1u);
}

// A paste cut short: what is there is decoded, and the page it ends in is named with its count.
TEST(KorvelSffInput, IncompletePageIsReportedWithItsBytes) {
    TempState dir;
    const Bytes image = sfpImage();
    writeBytes(dir.dir() + "/whole.bin", image);
    Process whole = sff({dir.dir() + "/whole.bin"});
    ASSERT_EQ(whole.status, 0);
    writeFile(dir.dir() + "/cut.txt", korvel_XxdDump(slice(image, 0, 496)));
    Process cut = sff({dir.dir() + "/cut.txt"});
    EXPECT_EQ(cut.status, 0) << cut.err;
    EXPECT_EQ(cut.out, field("Layout", "SFP (SFF-8472), 496 bytes") +
                           field("Note", "the A2h page is incomplete: 240 of its 256 bytes") +
                           fromLabel(whole.out, "Identifier"));
    // Cut before its readings: the page is named incomplete, never missing.
    writeFile(dir.dir() + "/short.txt", korvel_XxdDump(slice(image, 0, 300)));
    Process shortPage = sff({dir.dir() + "/short.txt"});
    EXPECT_EQ(shortPage.status, 0);
    EXPECT_NE(shortPage.out.find(field("Note", "the A2h page is incomplete: 44 of its 256 bytes")),
              std::string::npos);
    EXPECT_TRUE(hasField(shortPage.out, "Diagnostics", "not monitored")) << shortPage.out;
    EXPECT_NE(shortPage.out.find("(the A2h page is incomplete: 44 of its 256 bytes)"),
              std::string::npos)
        << shortPage.out;
    EXPECT_EQ(shortPage.out.find("no A2h page"), std::string::npos);
    // An A2h page alone, cut: as a dump from 0x100.
    writeFile(dir.dir() + "/a2h-cut.txt", korvel_EthtoolDump(slice(image, 256, 496), 0x100));
    Process a2h = sff({"--json", dir.dir() + "/a2h-cut.txt"});
    EXPECT_EQ(a2h.status, 0);
    const Json form = Json::parse(a2h.out);
    EXPECT_EQ(form["length"], 240);
    EXPECT_EQ(form["notes"][1], "the A2h page is incomplete: 240 of its 256 bytes");
}

// What support engineers paste: plain bytes, mail quoting, the prompt lines around a dump.
TEST(KorvelSffInput, PastedDumpsInEveryForm) {
    TempState dir;
    const Bytes image = sfpImage();
    writeBytes(dir.dir() + "/whole.bin", image);
    const std::string expected = sff({dir.dir() + "/whole.bin"}).out;
    ASSERT_FALSE(expected.empty());
    const std::string prompted = "$ xxd module.bin\n" + korvel_XxdDump(image) + "$ \n";
    const struct {
        const char *name;
        std::string text;
    } forms[] = {
        {"od -An -tx1 -v", plainBytes(image, 16, " %02x")},
        {"od -tx1", odDump(image)},
        {"xxd -p with blanks", plainBytes(image, 30, "%02x ")},
        {"spaced", plainBytes(image, 24, "%02x ")},
        {"0x and commas", plainBytes(image, 12, "0x%02x, ")},
        {"commas", plainBytes(image, 16, "%02x,")},
        {"quoted xxd with prompts", "\n" + quoted(prompted, "> ") + "\n"},
        {"twice quoted ethtool",
         quoted("[root@esx01:~] ethtool -m vmnic0 hex on\n" + korvel_EthtoolDump(image, 0), ">> ")},
    };
    for (const auto &form : forms) {
        const std::string path = dir.dir() + "/pasted.txt";
        writeFile(path, form.text);
        Process p = sff({path});
        EXPECT_EQ(p.status, 0) << form.name << " " << p.err;
        EXPECT_EQ(p.out, expected) << form.name;
    }
    // A refusal says where, what is there and what was expected, in one line.
    writeFile(dir.dir() + "/bad.txt", "> $ od -An -tx1 module.bin\n>  03 04 07 1O 00\n");
    Process bad = sff({dir.dir() + "/bad.txt"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "korvel-sff: " + dir.dir() +
                           "/bad.txt is text but not a module memory hex dump: line 2, column 13: "
                           "\"1O\" is no hex byte; expected hex bytes (03 04, 0x03 0x04, 0304)\n");
}

// Every real image in one run: the array is each file's own object with its name first, in
// the order given, and its bytes are what a JSON tree of the same values dumps, as korvel-sff
// printed when it built one.
TEST(KorvelSffFiles, JsonOfEveryRealImageInOneArray) {
    std::vector<std::string> args{"--json"};
    for (const RealImage &real :
         korvel_RealImagesOf({ImageLayout::Sfp, ImageLayout::Qsfp, ImageLayout::Cmis})) {
        if (korvel_FixtureImage(real.name).empty()) {
            KORVEL_SKIP_MISSING_IMAGE(real.name);
        }
        args.push_back(korvel_FixtureImagePath(real.name));
    }
    args.push_back(args[1]); // a file given twice is decoded twice
    const Process all = sff(args);
    ASSERT_EQ(all.status, 0) << all.err;
    ASSERT_FALSE(all.out.empty());
    EXPECT_EQ(all.out.back(), '\n');
    const Json array = Json::parse(all.out);
    EXPECT_EQ(array.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n", all.out);
    ASSERT_EQ(array.size(), args.size() - 1);
    for (size_t i = 1; i < args.size(); ++i) {
        SCOPED_TRACE(args[i]);
        const Process one = sff({"--json", args[i]});
        const Json alone = Json::parse(one.out);
        EXPECT_EQ(alone.dump() + "\n", one.out);
        Json element = array[i - 1];
        ASSERT_EQ(element.begin().key(), "file");
        EXPECT_EQ(element["file"], args[i]);
        element.erase("file");
        EXPECT_EQ(element.dump(), alone.dump());
    }
}

// Peak resident KiB of a run of korvel-sff with its output thrown away.
long korvel_TestPeakKib(const std::vector<std::string> &args) {
    std::vector<std::string> words{KORVEL_SFF_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start korvel-sff";
        return -1;
    }
    int ws = 0;
    struct rusage usage {};
    wait4(pid, &ws, 0, &usage);
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
    return usage.ru_maxrss;
}

// Each file's object is written as it is decoded, nothing of it kept: 300 files take about
// the memory of one (they took 14 MB more when the array was held and printed at the end).
TEST(KorvelSffFiles, JsonMemoryStaysFlatInTheNumberOfFiles) {
    TempState dir;
    std::vector<std::string> files{"--json"};
    for (int i = 0; i < 300; ++i) {
        files.push_back(dir.dir() + "/m" + std::to_string(i) + ".bin");
        writeBytes(files.back(), sfpImage());
    }
    const long one = korvel_TestPeakKib({"--json", files[1]});
    const long many = korvel_TestPeakKib(files);
    // The sanitizer runtime keeps freed memory in quarantine, which hides the tool's: there
    // the runs are only checked to succeed.
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(many - one, 1024) << one << " KiB for one file, " << many << " for 300";
#else
    (void)one;
    (void)many;
#endif
}

// Several files: each under a heading, a refused one named in the report and on standard
// error, the exit status the worst of them; --json makes one array.
TEST(KorvelSffFiles, SeveralFilesInOneRun) {
    TempState dir;
    const std::string a = dir.dir() + "/a.bin";
    const std::string b = dir.dir() + "/missing.bin";
    const std::string c = dir.dir() + "/c.txt";
    writeBytes(a, sfpImage());
    writeFile(c, korvel_EthtoolDump(slice(sfpImage(), 256, 512), 0x100));
    const Process one = sff({a});
    const Process three = sff({c});
    ASSERT_EQ(one.status, 0);
    ASSERT_EQ(three.status, 0);
    const std::string missing = "cannot be opened: No such file or directory";

    Process text = sff({a, b, c});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out, "==> " + a + " <==\n" + one.out + "\n==> " + b + " <==\nERROR: " + b + " " +
                            missing + "\n\n==> " + c + " <==\n" + three.out);
    EXPECT_EQ(text.err, "korvel-sff: " + b + " " + missing + "\n");

    Process json = sff({"--json", a, b, c});
    EXPECT_EQ(json.status, 1);
    const Json array = Json::parse(json.out);
    ASSERT_TRUE(array.is_array());
    ASSERT_EQ(array.size(), 3u);
    // Each element the file's own document, its name first.
    EXPECT_EQ(array[0].begin().key(), "file");
    EXPECT_EQ(array[0]["file"], a);
    Json withoutFile = array[0];
    withoutFile.erase("file");
    EXPECT_EQ(withoutFile, Json::parse(sff({"--json", a}).out));
    EXPECT_EQ(array[1], Json({{"file", b}, {"error", missing}}));
    EXPECT_EQ(array[2]["notes"].size(), 1u);
    EXPECT_EQ(json.err, "korvel-sff: " + b + " " + missing + "\n");

    // All good: 0; a file after "--" may begin with a dash.
    const std::string dashed = dir.dir() + "/-dashed.bin";
    writeBytes(dashed, sfpImage());
    Process good = run(
        {"/bin/sh", "-c", "cd \"$1\" && \"$0\" a.bin -- -dashed.bin", KORVEL_SFF_PATH, dir.dir()});
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(good.out, "==> a.bin <==\n" + one.out + "\n==> -dashed.bin <==\n" + one.out);
    EXPECT_EQ(sff({a, "--bogus", c}).status, 2);

    // A heading and its error line are whole lines whatever the length of the name.
    std::string deep = dir.dir();
    while (deep.size() < 1500) {
        deep += "/no-such-folder";
    }
    Process long_ = sff({deep, a});
    EXPECT_EQ(long_.status, 1);
    EXPECT_EQ(long_.out.substr(0, long_.out.find(one.out)),
              "==> " + deep + " <==\nERROR: " + deep + " " + missing + "\n\n==> " + a + " <==\n");
}

TEST(KorvelSffFiles, Version) {
    Process p = sff({"--version"});
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.out, std::string("korvel-sff ") + KORVEL_PROJECT_VERSION + "\n");
    EXPECT_EQ(p.err, "");
}

// No file kind makes korvel-sff wait or read without end: each is refused in one line and the
// run goes on to the next file.
TEST(KorvelSffFiles, NoFileKindHangs) {
    TempState dir;
    const std::string fifo = dir.dir() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string good = dir.dir() + "/good.bin";
    writeBytes(good, sfpImage());
    Process p = sff({fifo, "/dev/zero", dir.dir(), "/dev/null", good}, 20);
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.err, "korvel-sff: " + fifo + " is not a regular file\n" +
                         "korvel-sff: /dev/zero is not a regular file\n" +
                         "korvel-sff: " + dir.dir() + " is not a regular file\n" +
                         "korvel-sff: /dev/null is not a regular file\n");
    EXPECT_NE(p.out.find("==> " + good + " <==\n" + field("Layout", "SFP (SFF-8472), 512 bytes")),
              std::string::npos);
    // Standard input without end stops at the bound.
    Process zero = run({"/bin/sh", "-c", "\"$0\" - < /dev/zero", KORVEL_SFF_PATH}, {}, 20);
    EXPECT_EQ(zero.status, 1);
    EXPECT_EQ(zero.err, "korvel-sff: - is too large to be a module memory image\n");
}

} // namespace
} // namespace simtest
