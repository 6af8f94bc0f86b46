// module save: a port's module memory image as a raw file, as `module put` takes it and
// korvel-sff reads it, so that a support example needs no image from elsewhere.
#include "cli/cli.h"
#include "state/state_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace ksim {

namespace {

std::string folderOfFile(const std::string &path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Written beside the file and renamed over it: a reader sees the old image or the new one,
// and a link in the file's place is replaced, not written through.
void writeImageFile(const std::string &path, const std::vector<uint8_t> &image) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        throw UsageError(path + " is a folder; give a file name");
    }
    std::string temp = folderOfFile(path) + "/.module-save-XXXXXX";
    const int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0) {
        throw UsageError("cannot create a file in " + folderOfFile(path) + ": " +
                         std::strerror(errno));
    }
    int err = writeFully(fd, image.data(), image.size());
    if (err == 0 && fchmod(fd, 0644) != 0) {
        err = errno;
    }
    if (close(fd) != 0 && err == 0) {
        err = errno;
    }
    if (err == 0 && rename(temp.c_str(), path.c_str()) != 0) {
        err = errno;
    }
    if (err != 0) {
        unlink(temp.c_str());
        throw UsageError("cannot write " + path + ": " + std::strerror(err));
    }
}

} // namespace

void addModuleSaveCommand(CLI::App &app, Context &ctx) {
    struct Options {
        std::string port, file;
    };
    auto o = std::make_shared<Options>();
    CLI::App *module = app.get_subcommand("module");
    auto *save = module->add_subcommand(
        "save", "Write a port's module memory image to a raw file, as `module put` takes it "
                "and korvel-sff reads it (SFP: A0h then A2h; QSFP: lower page, then upper "
                "pages)");
    save->add_option("PORT", o->port, "vmnic name")->required();
    save->add_option("FILE", o->file, "File to write; a file there is replaced")->required();
    save->callback([&ctx, o] {
        ctx.action = [&ctx, o] {
            const Host host = readHost(ctx.statePath());
            const Port *p = host.findPort(o->port);
            if (p == nullptr) {
                throw UsageError("no port named " + o->port);
            }
            if (!p->module) {
                throw UsageError("port " + o->port + " has no module");
            }
            writeImageFile(o->file, p->module->image);
            std::printf("Saved the %s module memory of %s (%zu bytes) to %s\n",
                        p->module->sfp ? "SFP" : "QSFP", o->port.c_str(), p->module->image.size(),
                        o->file.c_str());
            return 0;
        };
    });
}

} // namespace ksim
