#pragma once

#include "platform/fd.h"

namespace vx {

// While it lives, SIGTERM, SIGINT and SIGHUP (a logout, a terminal's Ctrl-C or hang-up, a kill)
// no longer end the program at once: the first of them makes fd() readable, so the event loop
// can end the program as a close request does and end what it started. Any later one (the second
// hang-up of a closing terminal, say) ends the program at once, with that signal's default
// action, after `ending_now` has run in the signal handler: it may do only what a signal handler
// may. A signal that was ignored stays ignored. One at a time.
class TerminationSignals {
public:
    explicit TerminationSignals(void (*ending_now)() = nullptr);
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
