// The recipient set: the numbers of one send request or broadcast, unique
// and in ascending order (letters compared without regard to case), filled
// from numbers given directly, address-book names, groups, the whole book
// and all groups, then written to the job file as 50-byte records.
//
// Numbers taken from the book and the groups stop at 20,000 in the set, so a
// request cannot make a job larger than the book; numbers given directly are
// always added.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include "wire.h"

namespace dispatchd {

inline constexpr std::size_t kRecipientLimit = 20000;
inline constexpr std::size_t kRecipientNumberMax = 49;
inline constexpr std::size_t kRecipientRecord = quillon::kJobRecipientRecordSize;

// Ascending character order with letters folded to lower case; two numbers
// that differ only in letter case are one recipient.
struct RecipientLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

struct RecipientSet {
    std::set<std::string, RecipientLess> numbers;
};

// Adds the number unless it is stored already; without `direct` only while
// the set holds fewer than 20,000 numbers. Only numbers the modem can dial
// as written are added (dialled_number.h: at most 49 characters, so they
// fit their record).
// True when the number was added.
bool recipients_add(std::string_view number, RecipientSet& set, bool direct);

// Every address-book entry's number, in walk order.
void recipients_add_all_entries(RecipientSet& set);

// Every member's number; 1 when the group does not exist, has no members or
// the limit is already reached, else 0.
int recipients_add_group(std::string_view group, RecipientSet& set);

// recipients_add_group for every group, in list order.
void recipients_add_all_groups(RecipientSet& set);

// The numbers of all entries stored under that name; false when the name is
// not in the address book.
bool recipients_add_name(std::string_view name, RecipientSet& set);

// One number a line (the line feed removed), each added directly; then the
// file is deleted. False when it cannot be read.
bool recipients_add_file(const std::string& path, RecipientSet& set);

// Every number in ascending order as a zero-filled 50-byte record.
void recipients_write(const RecipientSet& set, std::string& job);

void recipients_release(RecipientSet& set);

} // namespace dispatchd
