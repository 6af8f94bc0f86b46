// Decoder of the SFF-8636 identification fields (upper page 00h and four lower-page values).
#ifndef KORVEL_MODULE_QSFP_DECODER_H
#define KORVEL_MODULE_QSFP_DECODER_H

#include <stddef.h>
#include <stdint.h>

#include "module/field_output.h"

// Bytes the decoder reads: image offsets up to 222.
constexpr size_t kQsfpDecodedBytes = 223;

// Lower page readings both the identification and the diagnostics show.
constexpr size_t kQsfpTemperature = 22;
constexpr size_t kQsfpSupplyVoltage = 26;
constexpr size_t kQsfpDeviceTechnology = 147; // upper page 00h

// Whether byte 147 names a copper cable assembly (transmitter technology 0x0A and up, in
// bits 7-4).
bool korvel_IsQsfpCopperCable(const ModuleImage &image);

// Hands the fields of a QSFP memory image to the sink; a null image gives the missing-input
// line.
void korvel_DecodeQsfpModule(const ModuleImage &image, FieldSink &sink);
// The same as field lines, for an image of at least kQsfpDecodedBytes.
void korvel_DecodeQsfpModule(const uint8_t *image, ModulePrinter print = korvel_Print);

#endif
