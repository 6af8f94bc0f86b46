// Link privilege commands.
#ifndef KORVEL_PORT_LINK_H
#define KORVEL_PORT_LINK_H

#include <stdint.h>

// Reads the port's link privilege, nothing printed; returns whether both statuses are 0
// and gives them.
bool korvel_ReadLinkPrivilegeQuietly(int32_t row, int32_t &platformStatus, int32_t &driverStatus,
                                     bool &enabled);

#endif
