// korvel.module.read: the memory map of the transceiver module in a port, field by field.
#ifndef KORVEL_MODULE_MODULE_READ_H
#define KORVEL_MODULE_MODULE_READ_H

#include <stdint.h>

#include "module/module_image.h"
#include "module/module_layouts.h"

// What the driver handed over: the kind it reported, the layout the module has (the kind,
// or CMIS by its identifier), the whole reply area after the header, and the part of it the
// reported length covers.
struct ModuleReply {
    const LayoutRow *kind;
    const LayoutRow *layout;
    ModuleImage area;
    ModuleImage delivered;

    // What the layout's identification decoder reads.
    const ModuleImage &identity() const { return layout->decodesPastLength ? area : delivered; }
};

// What the module read request came back with: the call's own status and the driver
// status word, and when both are 0 the reply and whether its length is one the kind has.
struct ModuleFetch {
    int32_t platformStatus;
    int32_t driverStatus;
    bool lengthAccepted;
    int32_t length; // as reported
};

// The module read request for the port in DeviceTable row `row`, nothing printed. Returns
// whether the reply is there to be decoded.
bool korvel_FetchModule(int32_t row, ModuleReply &reply, ModuleFetch &fetch);

// The module read request for the port in DeviceTable row `row`, its failure handling and
// the kind and length lines. Returns whether the reply is to be decoded; `result` is the
// command's result.
bool korvel_RequestModule(int32_t row, ModuleReply &reply, int32_t &result);

#endif
