// module: put a transceiver module's memory image into a port, or take the module out.
#include "cli/cli.h"

#include "host/json_fields.h"
#include "host/state_file.h"

#include <memory>

namespace ksim {

namespace {

std::vector<uint8_t> readImageFile(const std::string &path) {
    std::string bytes;
    bool tooBig = false;
    try {
        bytes = readRegularFile(path, kMaxModuleImage, &tooBig);
    } catch (const StateError &e) {
        throw UsageError(std::string("cannot read module image ") + e.what());
    }
    if (bytes.empty()) {
        throw UsageError("module image " + path + " must hold 1 to " +
                         std::to_string(kMaxModuleImage) + " bytes");
    }
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

Port &portNamed(Host &host, const std::string &name) {
    Port *p = host.findPort(name);
    if (p == nullptr) {
        throw UsageError("no port named " + name);
    }
    return *p;
}

} // namespace

void addModuleCommands(CLI::App &app, Context &ctx) {
    struct Options {
        std::string port, file, kind, length;
    };
    auto o = std::make_shared<Options>();

    auto *module =
        app.add_subcommand("module", "Put a transceiver module into a port or take it out");
    module->require_subcommand(1);
    auto *put = module->add_subcommand(
        "put", "Put a module whose memory is a raw image file (SFP: A0h then A2h; QSFP: lower "
               "page, then upper pages) into a port, replacing any module there");
    put->add_option("PORT", o->port, "vmnic name")->required();
    put->add_option("FILE", o->file, "Raw memory image, 1 to 640 bytes")->required();
    put->add_option("--kind", o->kind, "sfp or qsfp: the memory map the driver reports")
        ->required();
    put->add_option("--length", o->length,
                    "Length the driver reports with the memory (default: the file's size)")
        ->type_name("N");
    put->callback([&ctx, o] {
        ctx.action = [&ctx, o] {
            if (o->kind != "sfp" && o->kind != "qsfp") {
                throw UsageError("--kind: give sfp or qsfp");
            }
            Module m;
            m.sfp = o->kind == "sfp";
            m.image = readImageFile(o->file);
            m.length =
                o->length.empty()
                    ? static_cast<uint32_t>(m.image.size())
                    : static_cast<uint32_t>(parseNumber(o->length, 0, UINT32_MAX, "--length"));
            editHost(ctx.statePath(), [&o, &m](Host &h) { portNamed(h, o->port).module = m; });
            return 0;
        };
    });
    auto *remove = module->add_subcommand("remove", "Take the module out of a port");
    remove->add_option("PORT", o->port, "vmnic name")->required();
    remove->callback([&ctx, o] {
        ctx.action = [&ctx, o] {
            editHost(ctx.statePath(), [&o](Host &h) {
                Port &p = portNamed(h, o->port);
                if (!p.module) {
                    throw UsageError("port " + o->port + " has no module");
                }
                p.module.reset();
            });
            return 0;
        };
    });
}

} // namespace ksim
