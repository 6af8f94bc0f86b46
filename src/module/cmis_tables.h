// Code tables of CMIS modules (their identifiers are in code_tables.h): module and data path
// states, media types, the SFF-8024 host and media interface codes, media interface technology.
#ifndef KORVEL_MODULE_CMIS_TABLES_H
#define KORVEL_MODULE_CMIS_TABLES_H

#include <stdint.h>

#include "module/code_tables.h"

const char *korvel_GetModuleStateName(uint8_t state);
const char *korvel_GetMediaTypeName(uint8_t code);
const char *korvel_GetHostInterfaceName(uint8_t code);
// The media interface codes depend on the module's media type (lower page byte 85).
const char *korvel_GetMediaInterfaceName(uint8_t mediaType, uint8_t code);
const char *korvel_GetMediaTechnologyName(uint8_t code);
const char *korvel_GetDataPathStateName(uint8_t state);

#endif
