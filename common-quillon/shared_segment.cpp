// An attached System V shared-memory segment.
#include "shared_segment.h"

#include <cerrno>
#include <sys/shm.h>

namespace quillon {

namespace {

// Writes `address` and `size` only on success; both callers detach first, so after a failure the
// object stays empty.
SharedSegment::Result attach_id(int id, std::size_t wanted, bool read_only, unsigned char*& address,
                                std::size_t& size)
{
    if (id < 0)
        return SharedSegment::Result::no_segment;
    void* at = ::shmat(id, nullptr, read_only ? SHM_RDONLY : 0);
    // shmat reports failure as -1 cast to a pointer, not as null.
    if (at == reinterpret_cast<void*>(-1))
        return SharedSegment::Result::attach_failed;
    address = static_cast<unsigned char*>(at);
    shmid_ds info{};
    // A segment made earlier with 4096 bytes and asked for with 1024 gives 4096; the requested
    // size stands in only when IPC_STAT fails.
    size = ::shmctl(id, IPC_STAT, &info) == 0 ? info.shm_segsz : wanted;
    return SharedSegment::Result::attached;
}

} // namespace

SharedSegment::Result SharedSegment::attach(key_t key, std::size_t size, int flags, bool read_only)
{
    detach();
    return attach_id(::shmget(key, size, flags), size, read_only, address_, size_);
}

SharedSegment::Result SharedSegment::create_or_take_over(key_t key, std::size_t size, int mode)
{
    detach();
    // IPC_EXCL makes an existing segment show up as EEXIST; other errors keep the id negative and
    // end as no_segment.
    int id = ::shmget(key, size, IPC_CREAT | IPC_EXCL | mode);
    if (id < 0 && errno == EEXIST)
        id = ::shmget(key, size, mode);
    return attach_id(id, size, false, address_, size_);
}

bool SharedSegment::detach()
{
    if (address_ == nullptr)
        return true;
    const bool ok = ::shmdt(address_) == 0;
    address_ = nullptr;
    size_ = 0;
    return ok;
}

} // namespace quillon
