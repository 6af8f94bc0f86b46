// The management signature the maker's drivers register, and how an open is checked against it.
#ifndef KORVEL_SIM_VMK_SIGNATURE_H
#define KORVEL_SIM_VMK_SIGNATURE_H

#include "vmk_mgmt.h"

namespace ksim {

// The family whose signature name ("<family>_DrvMgmtToKernel") this is, or -1.
int signatureFamily(const vmk_MgmtApiSignature &signature);

// Whether revision, vendor and the four callback descriptions are the ones the drivers
// registered: callbacks 16 to 19, each in the kernel, synchronous, with an 8-byte device id
// passed in and the callback's request buffer passed in and out.
bool signatureMatches(const vmk_MgmtApiSignature &signature);

} // namespace ksim

#endif
