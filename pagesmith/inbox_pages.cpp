// The page tags of the inbox and sent-message pages. Not written yet: until they are, each
// of these tags prints nothing.
#include "inbox_pages.h"

namespace pagesmith {

void tag_get_sms_inbox(const TagWords&) {}
void tag_get_sms_outbox(const TagWords&) {}

} // namespace pagesmith
