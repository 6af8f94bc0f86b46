// What korvel-sim esxcli does around a debug dump of the tool: dumps of one port through
// korvel-sim take turns, so each run can name the one file it wrote, and none of them waits for a
// free file name while holding the host's lock, which every other run needs.
#ifndef KORVEL_SIM_CLI_DUMP_RUN_H
#define KORVEL_SIM_CLI_DUMP_RUN_H

#include <set>
#include <string>
#include <vector>

namespace ksim {

// The port a dump command line of the tool names with -n (getopt's forms: "-n X", "-nX", "-lnX");
// empty when it names none.
std::string dumpPortOf(const std::vector<std::string> &args);

// Held from before the tool starts to after its file is named: a lock of this port's dumps
// (an open file description lock on one byte of "<state>.dumps.lock"), taken once no dump of
// the port is named with the current second, so that the tool finds its name free at once.
class DumpTurn {
  public:
    DumpTurn(const std::string &statePath, const std::vector<std::string> &args);
    ~DumpTurn();
    DumpTurn(const DumpTurn &) = delete;
    DumpTurn &operator=(const DumpTurn &) = delete;

    // The dump file this run wrote, or "" when it wrote none.
    std::string written() const;

  private:
    std::string folder_;
    std::string port_;
    std::set<std::string> before_;
    int fd_ = -1;
};

} // namespace ksim

#endif
