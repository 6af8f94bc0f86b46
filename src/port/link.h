// Link privilege commands.
#ifndef KORVEL_PORT_LINK_H
#define KORVEL_PORT_LINK_H

#include <stdint.h>

struct CommandCall;

int32_t korvel_AdminLinkSet(const CommandCall &call);
int32_t korvel_AdminLinkGet(const CommandCall &call);
int32_t korvel_AdminLinkList(const CommandCall &call);

// Reads the port's link privilege, nothing printed; returns whether both statuses are 0
// and gives them.
bool korvel_ReadLinkPrivilegeQuietly(int32_t row, int32_t &platformStatus, int32_t &driverStatus,
                                     bool &enabled);

#endif
