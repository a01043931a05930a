// The two System V segments of the modem processes.
#include "shared_memory.h"

#include <cerrno>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "byteorder.h"
#include "paths.h"

namespace dispatchd {

namespace {

unsigned char* modem_ready = nullptr;
std::size_t modem_ready_size = 0;
unsigned char* hp_jobexist = nullptr;

unsigned char* attach(int id)
{
    void* at = ::shmat(id, nullptr, 0);
    return at == reinterpret_cast<void*>(-1) ? nullptr : static_cast<unsigned char*>(at);
}

} // namespace

bool create_modem_ready(std::size_t modem_count)
{
    int id = ::shmget(kModemReadyKey, modem_count, IPC_CREAT | IPC_EXCL | 0666);
    // A second start finds the segment of the first and takes it over.
    if (id < 0 && errno == EEXIST)
        id = ::shmget(kModemReadyKey, modem_count, 0666);
    if (id < 0)
        return false;
    modem_ready = attach(id);
    if (modem_ready == nullptr)
        return false;
    // A segment left by an earlier run may be larger than asked for.
    shmid_ds info{};
    modem_ready_size = ::shmctl(id, IPC_STAT, &info) == 0 ? info.shm_segsz : modem_count;
    modem_ready[0] = '0';
    return true;
}

void set_modem_ready(int modem_index, char value)
{
    if (modem_ready == nullptr || modem_index < 0 || static_cast<std::size_t>(modem_index) >= modem_ready_size)
        return;
    // modemd writes the same byte from its side without a lock.
    static_cast<volatile unsigned char*>(modem_ready)[modem_index] = static_cast<unsigned char>(value);
}

bool detach_modem_ready()
{
    if (modem_ready == nullptr)
        return true;
    const bool ok = ::shmdt(modem_ready) == 0;
    modem_ready = nullptr;
    modem_ready_size = 0;
    return ok;
}

bool create_hp_jobexist()
{
    const int id = ::shmget(kHighPriorityJobKey, kHighPriorityJobSize, IPC_CREAT | 0777);
    if (id < 0)
        return false;
    hp_jobexist = attach(id);
    if (hp_jobexist == nullptr)
        return false;
    std::memset(hp_jobexist, 0, 4);
    return true;
}

void detach_hp_jobexist()
{
    if (hp_jobexist != nullptr)
        ::shmdt(hp_jobexist);
    hp_jobexist = nullptr;
}

void set_hp_jobexist_flag(int modem_index, bool waiting)
{
    if (hp_jobexist == nullptr || modem_index < 0 || 2 * static_cast<std::size_t>(modem_index) + 2 > kHighPriorityJobSize)
        return;
    quillon::put_be16(hp_jobexist + 2 * modem_index, waiting ? 1 : 0);
}

bool hp_jobexist_flag(int modem_index)
{
    if (hp_jobexist == nullptr || modem_index < 0 || 2 * static_cast<std::size_t>(modem_index) + 2 > kHighPriorityJobSize)
        return false;
    return quillon::get_be16(hp_jobexist + 2 * modem_index) != 0;
}

} // namespace dispatchd
