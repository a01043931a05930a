// Datagram endpoints of the unit: UNIX-domain sockets at fixed paths and UDP
// sockets on the loopback address. Each endpoint owns its descriptor.
#pragma once

#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <sys/un.h>

#include "unique_fd.h"

namespace quillon {

// A UNIX-domain datagram socket, optionally bound to a path. Binding removes
// a socket file left at that path by an earlier run.
class UnixDatagram {
public:
    UnixDatagram() = default;

    // Creates the socket and binds it to `path` (empty: unbound). False on failure.
    bool open(const std::string& path = {});
    // The same for a socket only root may use: the socket file gets `mode`
    // (never wider while it is being made) and every datagram carries its
    // sender's credentials, so receive_from_root can refuse other senders.
    bool open_private(const std::string& path, mode_t mode = 0600);
    void close();

    // Sends one datagram to the socket at `path`; the number of bytes sent or -1.
    // `flags` as for sendto (MSG_DONTWAIT: never wait for a full receiver).
    ssize_t send_to(const std::string& path, std::string_view data, int flags = 0) const;

    // Receives one datagram of at most `size` bytes; the sender's path goes to
    // `from` when asked. Returns the length, or -1 (errno set).
    ssize_t receive(void* buffer, size_t size, std::string* from = nullptr) const;

    int fd() const { return fd_.get(); }
    bool valid() const { return fd_.valid(); }
    const std::string& path() const { return path_; }

private:
    UniqueFd fd_;
    std::string path_;
};

// What the kernel says about a datagram's sender (the receiving socket must
// have SO_PASSCRED set, as open_private and pass_credentials do).
struct DatagramSender {
    bool known = false; // credentials came with the datagram
    pid_t pid = 0;
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    std::string path; // the sender's bound path, empty when unbound
};

// Asks the kernel to attach the sender's credentials to every datagram.
bool pass_credentials(int fd);

// Receives one datagram with its sender; `flags` as for recvmsg. The length,
// or -1 (errno set). Interrupted receives are restarted.
ssize_t receive_with_sender(int fd, void* buffer, size_t size, DatagramSender& sender, int flags = 0);

// True when the datagram came from a process running as root.
inline bool sent_by_root(const DatagramSender& sender) { return sender.known && sender.uid == 0; }

// A UDP socket on 127.0.0.1, optionally bound to a port.
class UdpDatagram {
public:
    UdpDatagram() = default;

    // Creates the socket and binds it to 127.0.0.1:`port` (0: unbound). False on failure.
    bool open(std::uint16_t port = 0);
    void close();

    ssize_t send_to(std::uint16_t port, std::string_view data) const;
    ssize_t send_to(const sockaddr_in& to, std::string_view data) const;
    ssize_t receive(void* buffer, size_t size, sockaddr_in* from = nullptr) const;

    int fd() const { return fd_.get(); }
    bool valid() const { return fd_.valid(); }

private:
    UniqueFd fd_;
};

// The loopback address with `port`.
sockaddr_in loopback_address(std::uint16_t port);

// Fills a UNIX address for `path`; false when the path does not fit.
bool unix_address(const std::string& path, sockaddr_un& address, socklen_t& length);

} // namespace quillon
