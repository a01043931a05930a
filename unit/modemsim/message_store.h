// The simulated modem's message storages: the SIM ("SM") and the modem's own
// memory ("ME"), each a numbered set of places from 1 to its capacity.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace modemsim {

// One SMS as the network hands it to the modem.
struct Incoming {
    std::string from;        // originating address
    std::string alpha;       // name of the originator; empty for none
    std::string scts;        // "yy/MM/dd,hh:mm:ss+zz"; empty: the time of arrival
    int tooa = -1;           // type of address; -1: 145 with a leading "+", else 129
    int fo = 4;              // first octet of the SMS-DELIVER
    int pid = 0;
    int dcs = 0;             // 0 default alphabet, 4 8-bit data, 8 UCS-2
    std::string sca;         // service centre; empty: the modem's
    int tosca = -1;          // -1: derived like tooa
    std::string data;        // the user data: characters, octets, or UCS-2 big-endian
    int length = -1;         // the header's length field; -1: what the text needs
    std::string udh;         // PDU mode: the user-data header of one part of several
};

struct StoredMessage {
    int index = 0;
    std::string stat;        // "REC UNREAD", "REC READ", "STO UNSENT", "STO SENT"
    Incoming message;
};

class Storage {
public:
    explicit Storage(int capacity) : capacity_(capacity) {}

    int capacity() const { return capacity_; }
    void set_capacity(int capacity) { capacity_ = capacity; }
    int used() const { return static_cast<int>(slots_.size()); }
    bool valid_index(int index) const { return index >= 1 && index <= capacity_; }

    // Puts the message into the lowest free place; its index, or 0 when full.
    int add(const Incoming& message, const std::string& stat);
    StoredMessage* find(int index);
    bool remove(int index);
    // Removes every message whose status is one of `stats`; how many went.
    int remove_with_status(const std::vector<std::string>& stats);
    std::vector<StoredMessage*> list(const std::string& stat); // "ALL" lists everything
    void clear() { slots_.clear(); }

private:
    int capacity_;
    std::map<int, StoredMessage> slots_;
};

} // namespace modemsim
