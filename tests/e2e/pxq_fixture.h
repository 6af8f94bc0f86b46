// Pieces of the package command tests: package stores of the test bound at the tool's fixed
// store paths, package files, scripted list replies, and the requests and sleeps of a run.
#ifndef KORVEL_TESTS_E2E_PXQ_FIXTURE_H
#define KORVEL_TESTS_E2E_PXQ_FIXTURE_H

#include "harness.h"

#include <string>
#include <vector>

namespace e2e {

constexpr const char *kTolvnStore = "/store/vorka/tolvn/pxq/";
constexpr const char *kSolqStore = "/store/vorka/solq/pxq/";

// Two empty store folders of the test, removed with what they hold at the end.
class PxqStores {
  public:
    PxqStores();
    ~PxqStores();
    PxqStores(const PxqStores &) = delete;
    PxqStores &operator=(const PxqStores &) = delete;

    // "tolvn" or "solq".
    std::string folder(const std::string &family) const;
    void put(const std::string &family, const std::string &name, const Bytes &content) const;
    // The entries as the folder yields them, one line each: what the store listing shows.
    std::string listing(const std::string &family) const;
    // Both folders at their fixed paths, sleep() counted instead of slept.
    RunOptions options() const;

  private:
    std::string root_;
};

// Runs the tool with the stores bound (the test must have checked that binding is possible).
Outcome runPxq(const PxqStores &stores, const json &script, const std::vector<std::string> &args);

// A package file of `size` bytes: byte i is (i * 7 + 3) & 0xff, except S at 8 and the version
// at S + 44 when they fit.
Bytes packageBytes(size_t size, uint32_t segment = 16, Bytes version = {1, 2, 0, 3});

struct ListRecord {
    std::string name;
    uint16_t devId;
    uint32_t trackId;
    std::string pci;
    std::string version;
};

// Writes of a package list reply: the count, then each record over a zeroed record area.
json listWrites(uint32_t count, const std::vector<ListRecord> &records);
// A rule answering the package list query of a port.
json listRule(const std::string &port, uint32_t count, const std::vector<ListRecord> &records);
// A rule for callback/sub-command on a port with a driver status (and a call status).
json statusRule(const std::string &port, uint32_t callback, uint32_t sub, int32_t status,
                int ret = 0);

// The package list line of a record, as the tool prints it.
std::string listLine(const ListRecord &record, const std::string &vmnic);
extern const std::string kListHeader;

// The command's requests, after the start-up; and those of one callback, in order.
std::vector<Call> pxqCalls(const Outcome &r);
// For each of pxqCalls, its buffer as the exchange before it on the same callback left it
// (empty when there was none).
std::vector<Bytes> leftBuffers(const Outcome &r);
std::vector<Call> callsOf(const Outcome &r, uint64_t callback);
// Seconds of each sleep() of the run, in order.
std::vector<unsigned> sleeps(const Outcome &r);
// The run's requests and sleeps after start-up: "19/9", "17/3", "sleep 1", ...
std::vector<std::string> steps(const Outcome &r);

} // namespace e2e

#endif
