// What the modem sends: "+CMT:" reports and "+CMGR:" answers, read without
// acting on them, and the text conversions they go through.
#include <cstddef>
#include <cstdint>
#include <string>

#include "receive_cmt_sms.h"
#include "receive_stored_sms.h"

namespace {

// A session as the process has it before its modem reports anything.
const modemd::ModemSession session;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The modem's answers reach these readers as terminated text.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto cmt = modemd::read_CMT_report(session, text.c_str());
    if (cmt.consumed > text.size())
        __builtin_trap();
    modemd::read_CMGR_answer(session, text.c_str());
    for (int encoding = 0; encoding <= 2; ++encoding)
        modemd::convert_received_text(session, text, encoding, encoding == 0);
    return 0;
}
