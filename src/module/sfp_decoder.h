// Decoder of the SFF-8472 base identification fields (A0h bytes 0 to 91).
#ifndef KORVEL_MODULE_SFP_DECODER_H
#define KORVEL_MODULE_SFP_DECODER_H

#include <stddef.h>
#include <stdint.h>

#include "module/field_output.h"

// Bytes the decoder reads: image offsets 0 to 91 (never 63).
constexpr size_t kSfpDecodedBytes = 92;

// Hands the fields of an SFP memory image to the sink; a null image gives the missing-input
// line.
void korvel_DecodeSfpModule(const ModuleImage &image, FieldSink &sink);
// The same as field lines, for an image of at least kSfpDecodedBytes.
void korvel_DecodeSfpModule(const uint8_t *image, ModulePrinter print = korvel_Print);

#endif
