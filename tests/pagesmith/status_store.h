// A send-interface status store ("/var/config/api_stat.st") as dispatchd
// writes it, built record by record for the status log tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "byteorder.h"

namespace pagesmith_test {

class StatusStore {
public:
    StatusStore() { quillon::append_be32(bytes_, 0); }

    // Records are stamped Fri Jan  2 03:04:05 2026 unless `time` says
    // otherwise (second, minute, hour, day, month 0-11, years since 1900,
    // day of week, day of year).
    StatusStore& add(std::uint32_t id, int status, std::uint32_t peer = 0, int number = 0, std::uint32_t third = 0,
                     std::uint32_t first_entry = 0, int entries = 0,
                     std::array<int, 8> time = {5, 4, 3, 2, 0, 126, 5, 1})
    {
        std::string r(72, '\0');
        auto* p = reinterpret_cast<unsigned char*>(r.data());
        quillon::put_be32(p, id);
        quillon::put_be16(p + 4, static_cast<std::uint16_t>(status << 6));
        for (std::size_t i = 0; i < time.size(); ++i)
            quillon::put_be32s(p + 8 + 4 * i, time[i]);
        quillon::put_be32(p + 52, peer);
        p[56] = static_cast<unsigned char>(number << 5);
        quillon::put_be32(p + 60, third);
        quillon::put_be32(p + 64, first_entry);
        quillon::put_be16(p + 68, static_cast<std::uint16_t>(entries << 5));
        bytes_ += r;
        return *this;
    }
    std::string bytes_;
};


} // namespace pagesmith_test
