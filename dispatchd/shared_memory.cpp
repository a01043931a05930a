// The two System V segments of the modem processes.
#include "shared_memory.h"

#include <cstring>
#include <sys/ipc.h>

#include "byteorder.h"
#include "paths.h"
#include "shared_segment.h"

namespace dispatchd {

namespace {

quillon::SharedSegment modem_ready;
quillon::SharedSegment hp_jobexist;

bool has_flag(int modem_index)
{
    return hp_jobexist.attached() && modem_index >= 0 &&
           2 * static_cast<std::size_t>(modem_index) + 2 <= kHighPriorityJobSize;
}

} // namespace

bool create_modem_ready(std::size_t modem_count)
{
    // A second start finds the segment of the first and takes it over.
    if (modem_ready.create_or_take_over(kModemReadyKey, modem_count, 0666) != quillon::SharedSegment::Result::attached)
        return false;
    modem_ready.data()[0] = '0';
    return true;
}

void set_modem_ready(int modem_index, char value)
{
    if (!modem_ready.attached() || modem_index < 0 || static_cast<std::size_t>(modem_index) >= modem_ready.size())
        return;
    // modemd writes the same byte from its side without a lock.
    static_cast<volatile unsigned char*>(modem_ready.data())[modem_index] = static_cast<unsigned char>(value);
}

bool detach_modem_ready()
{
    return modem_ready.detach();
}

bool create_hp_jobexist()
{
    if (hp_jobexist.attach(kHighPriorityJobKey, kHighPriorityJobSize, IPC_CREAT | 0777) !=
        quillon::SharedSegment::Result::attached)
        return false;
    std::memset(hp_jobexist.data(), 0, 4);
    return true;
}

void detach_hp_jobexist()
{
    hp_jobexist.detach();
}

void set_hp_jobexist_flag(int modem_index, bool waiting)
{
    if (has_flag(modem_index))
        quillon::put_be16(hp_jobexist.data() + 2 * modem_index, waiting ? 1 : 0);
}

bool hp_jobexist_flag(int modem_index)
{
    return has_flag(modem_index) && quillon::get_be16(hp_jobexist.data() + 2 * modem_index) != 0;
}

} // namespace dispatchd
