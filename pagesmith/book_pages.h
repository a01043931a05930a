// The page tags of the address book and group pages.
#pragma once

#include "tag_table.h"

namespace pagesmith {

void tag_phone_book(const TagWords& words);
void tag_phone_book_name(const TagWords& words);
void tag_phone_book_edit(const TagWords& words);
void tag_group_list(const TagWords& words);
void tag_group(const TagWords& words);
void tag_phone_book_list(const TagWords& words);
void tag_phone_book_display(const TagWords& words);
void tag_group_display(const TagWords& words);

} // namespace pagesmith
