// dispatchd: the central daemon of the unit. Takes no arguments and reads
// no environment; its life is in startup.cpp.
#include "startup.h"

int main()
{
    return dispatchd::run_dispatchd();
}
