// Decoder of CMIS module memory (QSFP-DD, OSFP, QSFP with CMIS), laid out as the lower page,
// then upper pages 00h, 01h, 02h, 10h and 11h at image offsets 128, 256, 384, 512 and 640.
#ifndef KORVEL_MODULE_CMIS_DECODER_H
#define KORVEL_MODULE_CMIS_DECODER_H

#include <stddef.h>
#include <stdint.h>

#include "module/diagnostics.h"
#include "module/field_output.h"
#include "module/module_image.h"

// The image offset of byte `byte` (128 to 255) of an upper page, and the pages the layout
// carries, in image order.
constexpr size_t kCmisPage00 = 128;
constexpr size_t kCmisPage01 = 256;
constexpr size_t kCmisPage02 = 384;
constexpr size_t kCmisPage10 = 512;
constexpr size_t kCmisPage11 = 640;
constexpr size_t kCmisImageSize = 768;

// Hands the fields of every page the image carries to the sink, page by page; a page the
// image does not carry is reported absent. A null image gives the missing-input line.
void korvel_DecodeCmisModule(const ModuleImage &image, FieldSink &sink);

// The readings, thresholds and flags of a CMIS image, channels per media lane.
void korvel_DecodeCmisDiagnostics(const ModuleImage &image, ModuleDiagnostics &diagnostics);

#endif
