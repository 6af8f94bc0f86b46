// Invariants the harnesses check after every input; a failed check aborts, which the fuzzer
// reports with the input that caused it.
#ifndef KORVEL_FUZZ_FUZZ_CHECKS_H
#define KORVEL_FUZZ_FUZZ_CHECKS_H

#include <string>

namespace fuzzcheck {

// A well-formed esxcli document: <output> holding exactly one <string> element.
void checkDocument(const std::string &document);

} // namespace fuzzcheck

#endif
