// Signal handlers: flags only, written with async-signal-safe calls.
#include "signals.h"

#include <cstring>
#include <unistd.h>

#include "signal_handlers.h"

namespace dispatchd {

volatile sig_atomic_t save_flag = 0;
volatile sig_atomic_t modemd_mon_flag = 0;
volatile sig_atomic_t terminate_flag = 0;
volatile sig_atomic_t time_sync_flag = 0;

namespace {

void write_text(const char* text)
{
    ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

// The signal number in decimal, without printf.
void write_number(int n)
{
    char digits[12];
    int i = sizeof digits;
    digits[--i] = '\0';
    do {
        digits[--i] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0 && i > 0);
    write_text(digits + i);
}

void on_save_request(int)
{
    save_flag = 1;
}

void set_job_fn(int signum)
{
    write_text("dispatchd: set_job_fn:(unused:");
    write_number(signum);
    write_text(")\n");
}

void on_terminate(int)
{
    terminate_flag = 1;
}

// The process state is unknown after a fault: end at once, status 1.
void on_fault(int)
{
    _exit(1);
}

void on_time_sync(int)
{
    time_sync_flag = 1;
}

void modemd_mon(int signum)
{
    write_text("debug: signals.cpp: modemd_mon(signum:");
    write_number(signum);
    write_text("), setting modemd_mon_flag = 1\n");
    modemd_mon_flag = 1;
}

// No SA_RESTART: a signal ends the loop's wait so the flag is seen soon.
void install(int signum, void (*handler)(int))
{
    quillon::install_signal_handler(signum, handler, 0);
}

} // namespace

void install_signal_handlers()
{
    install(SIGUSR1, on_save_request);
    install(SIGUSR2, set_job_fn);
    install(SIGTERM, on_terminate);
    install(SIGSEGV, on_fault);
    install(SIGALRM, on_time_sync);
}

void install_child_handler()
{
    install(SIGCHLD, modemd_mon);
}

} // namespace dispatchd
