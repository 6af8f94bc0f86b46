/*
 * Turns loaded bytes into an ImageReading: a layout row, the image to decode and notes for the
 * user. The tests run in a fixed order: an A2h dump known by its offset, the minimum length, an
 * A2h page known by its content, and last the layout from the option or the identifier byte.
 * Problems that still allow decoding become notes; the others end the reading with a text.
 */
#include "image_reading.h"

#include <stdio.h>

#include "a2h_page.h"
#include "module/code_tables.h"

namespace {

// `size` counts from the start of the A2h page. moduleBytes keeps that count, while the image is
// whatever korvel_A2hImage builds around the page.
void korvel_ReadA2hPage(const uint8_t *page, size_t size, ImageReading &reading) {
    reading.row = korvel_LayoutRow(ModuleLayout::kSfp);
    reading.a2hAlone = true;
    reading.moduleBytes = size;
    reading.image = korvel_A2hImage(page, size);
    reading.notes.push_back(kA2hAssumptions);
    char note[128];
    if (size < kSfpPageSize) {
        snprintf(note, sizeof note, "the A2h page is incomplete: %zu of its %zu bytes", size,
                 kSfpPageSize);
        reading.notes.push_back(note);
    } else if (size > kSfpPageSize) {
        snprintf(note, sizeof note, "the %zu bytes after the A2h page are not decoded",
                 size - kSfpPageSize);
        reading.notes.push_back(note);
    }
}

} // namespace

std::string korvel_ReadImage(const std::vector<uint8_t> &bytes, const ImageFileInfo &info,
                             ModuleLayout forced, ImageReading &reading) {
    reading = ImageReading();
    // Forcing QSFP or CMIS rules out the A2h reading, even for a dump that starts at 0x100.
    const bool mayBeA2h = forced == ModuleLayout::kUnknown || forced == ModuleLayout::kSfp;
    // The bytes keep their place in the image, so a 256-byte dump from 0x100 arrives as 512 bytes
    // and the page is the last 256. This comes before the length check, so that a short A2h dump
    // is noted as incomplete rather than refused.
    if (info.firstOffset == kSfpA2hOffset && mayBeA2h) {
        korvel_ReadA2hPage(bytes.data() + kSfpA2hOffset, bytes.size() - kSfpA2hOffset, reading);
        return "";
    }
    char text[192];
    if (bytes.size() < kMinImageSize) {
        snprintf(text, sizeof text,
                 "is too short for a module memory image: %zu bytes, at least %zu needed",
                 bytes.size(), kMinImageSize);
        return text;
    }
    if (mayBeA2h && korvel_IsA2hPage(bytes)) {
        korvel_ReadA2hPage(bytes.data(), bytes.size(), reading);
        return "";
    }
    const ModuleLayout named = korvel_LayoutOf(bytes[0]);
    // A forced layout wins over the identifier; without one, an unknown identifier leaves the row
    // null.
    reading.row = korvel_LayoutRow(forced != ModuleLayout::kUnknown ? forced : named);
    if (reading.row == nullptr) {
        snprintf(text, sizeof text,
                 "is not an SFP, QSFP or CMIS memory image: identifier byte 0x%02x; give --sfp, "
                 "--qsfp or --cmis to decode it anyway",
                 bytes[0]);
        return text;
    }
    reading.moduleBytes = bytes.size();
    reading.image = bytes;
    // Only a forced QSFP or CMIS layout gets here with this offset; the other cases returned
    // above.
    if (info.firstOffset == kSfpA2hOffset) {
        reading.notes.push_back("the dump starts at offset 0x100; the bytes before it are "
                                "zeros, not the module's");
    }
    if (forced != ModuleLayout::kUnknown && named != forced) {
        snprintf(text, sizeof text, "identifier 0x%02x (%s) overridden: decoded as %s, as %s asks",
                 bytes[0], korvel_GetIdentifierName(bytes[0]), reading.row->text,
                 reading.row->option);
        reading.notes.push_back(text);
    }
    // A page cut short is still decoded, and the note gives the bytes present counted from the
    // page's start.
    if (const PageSpan *page = korvel_IncompletePage(*reading.row, bytes.size())) {
        snprintf(text, sizeof text, "the %s is incomplete: %zu of its %zu bytes", page->name,
                 bytes.size() - page->start, page->size);
        reading.notes.push_back(text);
    }
    return "";
}
