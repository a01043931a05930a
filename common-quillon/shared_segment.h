// An attached System V shared-memory segment, detached when its owner goes
// away.
//
// The daemons and the pages share a few small segments by well-known keys
// (wire.h names them); one program creates each, the others attach to it.
#pragma once

#include <cstddef>
#include <sys/ipc.h>
#include <sys/types.h>

namespace quillon {

class SharedSegment {
public:
    // How an attach went: the segment was attached, shmget found or made no
    // segment, or shmat refused the one it found.
    enum class Result { attached, no_segment, attach_failed };

    SharedSegment() = default;
    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;
    ~SharedSegment() { detach(); }

    // shmget(key, size, flags) (flags: IPC_CREAT, IPC_EXCL and the mode),
    // then shmat, read-only when asked. Detaches what was attached before.
    // errno tells why on failure.
    Result attach(key_t key, std::size_t size, int flags, bool read_only = false);

    // Creates the segment, or takes over the one an earlier run left under
    // the same key: two starts of the creator share one segment.
    Result create_or_take_over(key_t key, std::size_t size, int mode);

    // False only when shmdt fails; true when nothing is attached.
    bool detach();

    bool attached() const { return address_ != nullptr; }
    unsigned char* data() const { return address_; }
    // The segment's real size, which may be larger than asked for when an
    // earlier run made it.
    std::size_t size() const { return size_; }

private:
    unsigned char* address_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace quillon
