// Rate limits for diagnostics about input that any local process can send:
// a flood of garbage must not fill "/var" with debug lines. A limiter lets a
// few lines through per window and counts the rest, so that the next line
// that goes out can say how many were held back.
#pragma once

namespace quillon {

class LogLimit {
public:
    // At most `burst` lines every `window` system seconds.
    LogLimit(int burst, double window) : burst_(burst), window_(window) {}

    // True when a line may be written now; `suppressed` is then the number
    // of lines held back since the last one that went out (0 otherwise).
    bool allow(unsigned long& suppressed);

private:
    int burst_;
    double window_;
    double window_start_ = -1;
    int used_ = 0;
    unsigned long held_ = 0;
};

} // namespace quillon
