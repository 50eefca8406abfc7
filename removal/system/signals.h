// Holding signals back while the program is in a state no handler may see.
#pragma once

#include <signal.h>

namespace tamsel {

// Holds back every signal on the calling thread while it lives: a signal
// that arrives meanwhile is delivered when it goes.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t all;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, &previous_);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_;
};

}  // namespace tamsel
