// The body of every command, in the catalogue's order, with the messages a body prints in
// place of the frame's; frame/command_table.cpp binds them to the catalogue's rows. Each is entered
// once the frame has parsed the options and found and checked the -n port (CommandCall).
#ifndef KORVEL_FRAME_COMMAND_BODIES_H
#define KORVEL_FRAME_COMMAND_BODIES_H

#include <stdint.h>

struct CommandCall;

// Forward error correction (port/fec.cpp).
int32_t korvel_FecGet(const CommandCall &call);
int32_t korvel_FecSet(const CommandCall &call);
int32_t korvel_FecList(const CommandCall &call);
int32_t korvel_FecNoFecInAutoOn(const CommandCall &call);
int32_t korvel_FecNoFecInAutoOff(const CommandCall &call);
// Link privilege (port/link.cpp).
int32_t korvel_AdminLinkSet(const CommandCall &call);
int32_t korvel_AdminLinkGet(const CommandCall &call);
int32_t korvel_AdminLinkList(const CommandCall &call);
// The memory map of the transceiver module in a port, field by field (module/module_read.cpp).
int32_t korvel_ModuleRead(const CommandCall &call);
// RSS information of a port (port/rss.cpp).
int32_t korvel_RssGet(const CommandCall &call);
// Trust and spoof check of the SR-IOV virtual functions of a port (port/vf.cpp).
int32_t korvel_SriovnicVfSet(const CommandCall &call);
int32_t korvel_SriovnicVfGet(const CommandCall &call);
// Their not-supported text, for a family without these settings.
void korvel_PrintSriovUnsupported(const char *vmnic);
// Loopback on the VMDQ VSIs of a port (port/vmdq.cpp).
int32_t korvel_MiscVmdqLb(const CommandCall &call);
// The TPID of the outer VLAN tag (port/tpid.cpp).
int32_t korvel_QinqTpidSet(const CommandCall &call);
int32_t korvel_QinqTpidGet(const CommandCall &call);
// Their not-supported text, for a family without outer VLAN settings.
void korvel_PrintTpidUnsupported(const char *vmnic);
// PXQ packages: load one from the host's store, roll it back, list the active ones
// (package/pxq_load.cpp, pxq_rollback.cpp, pxq_common.cpp).
int32_t korvel_PxqLoad(const CommandCall &call);
int32_t korvel_PxqRollback(const CommandCall &call);
int32_t korvel_PxqList(const CommandCall &call);
// The firmware's debug clusters of a solq port into one dump file (dump/dump_command.cpp).
int32_t korvel_DbgDump(const CommandCall &call);
// Its own reports of a missing -n or -c, a port not found (after the lookup's message) and a
// port whose family has no debug clusters.
void korvel_PrintDbgDumpMissing();
void korvel_PrintDbgDumpNotFound();
void korvel_PrintDbgDumpUnsupported(const char *vmnic);
// The live diagnostics of the transceiver module in a port (module/module_diag.cpp).
int32_t korvel_ModuleDiagGet(const CommandCall &call);
// One ModuleDiagnostics structure per port: the module's identity, its weakest readings, the
// margins to its low thresholds and a verdict (module/module_diag_list.cpp).
int32_t korvel_ModuleDiagList(const CommandCall &call);
// One ModuleLane structure per monitored lane of every port, so that each lane can be
// trended (module/module_lane_list.cpp).
int32_t korvel_ModuleLaneList(const CommandCall &call);
// One Port structure per port: its PCI location, FEC modes, link privilege, active package
// and module kind, from the requests the other commands send (port/port_list.cpp).
int32_t korvel_PortList(const CommandCall &call);

#endif
