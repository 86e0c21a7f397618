#pragma once

#include "platform/fd.h"

namespace vx {

// While it lives, SIGTERM, SIGINT and SIGHUP (a logout, a terminal's Ctrl-C or hang-up, a kill)
// no longer end the program at once: each makes fd() readable, so the event loop can end the
// program as a close request does and end what it started. Each signal is caught once; a second
// one ends the program as before. A signal that was ignored stays ignored. One at a time.
class TerminationSignals {
public:
    TerminationSignals();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Readable once one of the signals came; -1 when none could be caught.
    int fd() const { return read_end_.get(); }
    // Reads what fd() holds; whether a signal came.
    bool take();

private:
    UniqueFd read_end_;
};

}  // namespace vx
