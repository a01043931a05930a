// Numbered message places of the simulated modem's storages.
#include "message_store.h"

#include <algorithm>

namespace modemsim {

// Keeps messages in a map from place number to message, so a place is free exactly when the map
// has no entry for it. Adding probes upward from 1, so a gap is filled before higher places: with
// 1 and 3 taken, the next message gets 2.
int Storage::add(const Incoming& message, const std::string& stat)
{
    for (int index = 1; index <= capacity_; ++index) {
        if (slots_.count(index) == 0) {
            slots_[index] = StoredMessage{index, stat, message};
            return index;
        }
    }
    return 0;
}

StoredMessage* Storage::find(int index)
{
    auto it = slots_.find(index);
    return it == slots_.end() ? nullptr : &it->second;
}

bool Storage::remove(int index) { return slots_.erase(index) > 0; }

int Storage::remove_with_status(const std::vector<std::string>& stats)
{
    int removed = 0;
    for (auto it = slots_.begin(); it != slots_.end();) {
        if (std::find(stats.begin(), stats.end(), it->second.stat) != stats.end()) {
            // Going on from erase's result is necessary, as the erased iterator can't be advanced.
            it = slots_.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}

std::vector<StoredMessage*> Storage::list(const std::string& stat)
{
    std::vector<StoredMessage*> out;
    for (auto& [index, message] : slots_)
        if (stat == "ALL" || message.stat == stat)
            out.push_back(&message);
    return out;
}

} // namespace modemsim
