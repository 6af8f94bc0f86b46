// korvel.module.lane.list: one ModuleLane structure per monitored lane of every port, with
// the lane's optical power, laser bias and status flags, so that each lane can be trended.
#ifndef KORVEL_MODULE_MODULE_LANE_LIST_H
#define KORVEL_MODULE_MODULE_LANE_LIST_H

#include <stdint.h>

#include "frame/structure_output.h"

struct CommandCall;

extern const StructureShape kModuleLaneStructure;

int32_t korvel_ModuleLaneList(const CommandCall &call);

#endif
