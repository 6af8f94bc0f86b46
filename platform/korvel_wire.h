/*
 * The four management callbacks of the maker's drivers and the size of the request buffer
 * each one carries, as the tool sends them and as every stand-in for the drivers (the
 * simulated host, the fuzzers, the test platforms) takes them.
 */
#ifndef KORVEL_PLATFORM_KORVEL_WIRE_H
#define KORVEL_PLATFORM_KORVEL_WIRE_H

#include <stdint.h>

constexpr uint32_t kPortCallback = 16;
constexpr uint32_t kDeviceInfoCallback = 17;
constexpr uint32_t kQueryCallback = 18;
constexpr uint32_t kBulkCallback = 19;

constexpr uint32_t kPortRequestSize = 108;
constexpr uint32_t kDeviceInfoRequestSize = 508;
constexpr uint32_t kQueryRequestSize = 3008;
constexpr uint32_t kBulkRequestSize = 5008;

/* The buffer size of a callback; 0 for an id the drivers do not register. */
constexpr uint32_t korvel_RequestSize(uint64_t callbackId) {
    return callbackId == kPortCallback         ? kPortRequestSize
           : callbackId == kDeviceInfoCallback ? kDeviceInfoRequestSize
           : callbackId == kQueryCallback      ? kQueryRequestSize
           : callbackId == kBulkCallback       ? kBulkRequestSize
                                               : 0;
}

#endif /* KORVEL_PLATFORM_KORVEL_WIRE_H */
