// The SFF-8024 code tables the memory map decoders name: identifier (with the layout each
// code is read through), connector, encoding and extended compliance. Every code has a text; none
// is rejected.
#ifndef KORVEL_MODULE_CODE_TABLES_H
#define KORVEL_MODULE_CODE_TABLES_H

#include <stddef.h>
#include <stdint.h>

#include "module/field_output.h"
#include "module/module_layout_facts.h"

// One listed code of a table and its text.
struct CodeText {
    uint8_t code;
    const char *text;
};

// A code table: its rows, and the text of every code it does not list.
struct CodeTable {
    const CodeText *rows;
    size_t count;
    const char *fallback;
};

template <size_t N>
constexpr CodeTable korvel_MakeCodeTable(const CodeText (&rows)[N], const char *fallback) {
    return CodeTable{rows, N, fallback};
}

const char *korvel_LookupCode(const CodeTable &table, uint8_t code);

// The encoding codes 0x04 to 0x06 differ between the two memory map layouts.
enum class MemoryMapFamily { kSfp, kQsfp };

// The memory layout a module is read through; kUnknown for none the tool decodes.

// An identifier's text in the SFF-8472 and SFF-8636 decoders, its text in the CMIS decoder
// (which names newer codes), and its layout.
const char *korvel_GetIdentifierName(uint8_t code);
const char *korvel_GetCmisIdentifierName(uint8_t code);
ModuleLayout korvel_GetIdentifierLayout(uint8_t code);
const char *korvel_GetConnectorName(uint8_t code);
const char *korvel_GetEncodingName(uint8_t code, MemoryMapFamily family);
const char *korvel_GetExtendedComplianceName(uint8_t code);

// Writes the one "Transceiver Type" field of an extended compliance code.
void korvel_PrintExtendedCompliance(uint8_t code, FieldSink &sink);
void korvel_PrintExtendedCompliance(uint8_t code, ModulePrinter print = korvel_Print);

#endif
