// The PDU forms of SMS as a GSM modem speaks them in PDU mode ("AT+CMGF=0"):
// the SMS-SUBMIT a gateway writes after "AT+CMGS=<length>", the SMS-DELIVER
// the modem reports for a received message, and the SMS-STATUS-REPORT it
// reports when a delivery report was asked for. Octets travel as upper-case
// hexadecimal; texts in the default alphabet are packed seven bits a
// character, with the alphabet's extension table behind the escape code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modemsim::pdu {

// A concatenated message's part, from the user-data header.
struct Concat {
    int reference = -1; // -1: the message is not one of several parts
    int total = 0;
    int sequence = 0;
};

struct Submit {
    std::string sca;          // service centre, empty when the PDU left it to the modem
    int first_octet = 0;
    int mr = 0;               // the reference the gateway chose (the modem answers with its own)
    std::string number;       // destination, "+" in front for international numbers
    int toda = 129;
    int pid = 0;
    int dcs = 0;
    int vp_format = 0;        // 0 none, 1 enhanced, 2 relative, 3 absolute
    bool status_report = false;
    std::string udh;          // the user-data header's octets, without its length octet
    Concat concat;
    int alphabet = 0;         // 0 default (seven bits), 1 eight-bit data, 2 UCS-2
    std::string user_data;    // the text in UTF-8 (default alphabet and UCS-2) or the raw octets
    int septets_or_octets = 0;// the user-data length field
};

// Reads an SMS-SUBMIT from its octets. `with_sca`: the PDU starts with the
// service-centre address (as after "AT+CMGS" it does; a length octet of 0
// means none). `tpdu_length` is the length "AT+CMGS" announced: the octets
// after the service-centre part must be exactly that many. Nothing, with
// `error` saying why, for anything a modem would refuse.
std::optional<Submit> decode_submit(std::string_view octets, int tpdu_length, std::string* error = nullptr);

// One received message as the network hands it to the modem.
struct Deliver {
    std::string sca;          // empty: none in the PDU (length octet 0)
    std::string from;
    int tooa = -1;            // -1: 145 with a leading "+", else 129
    int first_octet = 4;      // more-messages-to-send clear; UDHI added when there is a header
    int pid = 0;
    int dcs = 0;
    std::string scts;         // "yy/MM/dd,hh:mm:ss+zz"
    std::string udh;          // the user-data header's octets, without its length octet
    std::string data;         // default alphabet: UTF-8 or Latin-1 text; otherwise octets
};

// The octets of an SMS-DELIVER; `tpdu_length` gets the count after the
// service-centre part, as "+CMT:", "+CMGR:" and "+CMGL:" report it.
std::string encode_deliver(const Deliver& message, int* tpdu_length);

// The octets of an SMS-STATUS-REPORT (without a service-centre part's
// content: a length octet of 0) for the message `mr` to `recipient`.
std::string encode_status_report(int mr, const std::string& recipient, const std::string& scts,
                                 const std::string& discharge, int status, int* tpdu_length);

// Whether the data coding scheme is one a modem accepts, and its alphabet
// (0 default, 1 eight-bit, 2 UCS-2).
std::optional<int> alphabet_of(int dcs);

// Texts in the default alphabet: UTF-8 (or Latin-1 when not UTF-8) to
// septets, a character outside the alphabet as "?"; and septets to UTF-8.
std::vector<std::uint8_t> to_septets(std::string_view text);
std::string from_septets(const std::vector<std::uint8_t>& septets);

// Seven-bit packing, `fill` bits first (after a user-data header).
std::string pack_septets(const std::vector<std::uint8_t>& septets, int fill);
std::vector<std::uint8_t> unpack_septets(std::string_view octets, int count, int fill);

// Splits a text into the parts of a concatenated message when it does not
// fit one SMS (160 septets, 140 octets, 70 UCS-2 characters): each part's
// header and data. One part without a header when it fits.
struct Part {
    std::string udh;
    std::string data;
};
std::vector<Part> split_for_delivery(const std::string& data, int alphabet, int reference);

// UCS-2 big-endian octets to UTF-8 and back (outside the basic plane: U+FFFD).
std::string ucs2_to_utf8(std::string_view octets);

} // namespace modemsim::pdu
