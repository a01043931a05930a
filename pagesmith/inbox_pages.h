// The page tags of the inbox and sent-message pages.
#pragma once

#include "tag_table.h"

namespace pagesmith {

void tag_get_sms_inbox(const TagWords& words);
void tag_get_sms_outbox(const TagWords& words);

} // namespace pagesmith
