// Invariants the harnesses check after every input; a failed check aborts, which the fuzzer
// reports with the input that caused it.
#ifndef KORVEL_FUZZ_FUZZ_CHECKS_H
#define KORVEL_FUZZ_FUZZ_CHECKS_H

#include <string>

#include "frame/structure_output.h"

namespace fuzzcheck {

// A well-formed esxcli document: <output> holding exactly one <string> element, or, for a
// structured command (`shape` not null), one list of its structures, each with every
// declared field once and a value of the field's type.
void checkDocument(const std::string &document, const StructureShape *shape = nullptr);

} // namespace fuzzcheck

#endif
