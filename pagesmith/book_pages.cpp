// The page tags of the address book and group pages. Not written yet: until they are, each
// of these tags prints nothing.
#include "book_pages.h"

namespace pagesmith {

void tag_phone_book(const TagWords&) {}
void tag_phone_book_name(const TagWords&) {}
void tag_phone_book_edit(const TagWords&) {}
void tag_group_list(const TagWords&) {}
void tag_group(const TagWords&) {}
void tag_phone_book_list(const TagWords&) {}
void tag_phone_book_display(const TagWords&) {}
void tag_group_display(const TagWords&) {}

} // namespace pagesmith
