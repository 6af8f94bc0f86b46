// korvel.debug.fw.dump: the firmware's debug clusters of a solq port into one dump file.
#ifndef KORVEL_DUMP_DUMP_COMMAND_H
#define KORVEL_DUMP_DUMP_COMMAND_H

#include <stdint.h>

// The adapter's EETrack id, or 0 after the messages when the query fails.
uint32_t korvel_GetEetrackId(int32_t row);

#endif
