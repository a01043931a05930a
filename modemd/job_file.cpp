// The job file's head read from bytes, with the header decoder both ends of
// the job file share.
#include "job_file.h"

#include <cstring>

#include "wire.h"

namespace modemd {

namespace {

// Signed, so that file_size - header_size goes below zero for a file shorter than its header, and
// even a text length of 0 is then refused.
constexpr long header_size = static_cast<long>(quillon::kJobHeaderSize);
constexpr long record_size = static_cast<long>(quillon::kJobRecipientRecordSize);

} // namespace

std::size_t job_head_length(std::string_view header, long file_size)
{
    const auto decoded = quillon::decode_job_header(header.substr(0, quillon::kJobHeaderSize));
    // In a 200-byte file a text length of 40 gives 52, while 189 exceeds the 188 bytes after the
    // header and gives 12.
    if (!decoded || decoded->text_length < 0 || decoded->text_length > file_size - header_size)
        return quillon::kJobHeaderSize;
    return quillon::kJobHeaderSize + static_cast<std::size_t>(decoded->text_length);
}

JobHead read_job_head(std::string_view bytes, long file_size)
{
    JobHead head;
    const auto header = quillon::decode_job_header(bytes.substr(0, quillon::kJobHeaderSize));
    if (!header)
        return head;
    head.recipients = header->recipients;
    head.encoding = header->encoding;
    head.text_length = header->text_length;
    if (header->text_length < 0 || header->text_length > file_size - header_size || header->encoding < 0 ||
        header->encoding > 2) {
        head.error = JobHeadError::header_mismatch;
        return head;
    }
    const auto length = static_cast<std::size_t>(header->text_length);
    if (bytes.size() < quillon::kJobHeaderSize + length) {
        head.error = JobHeadError::short_text;
        return head;
    }
    const std::string_view text = bytes.substr(quillon::kJobHeaderSize, length);
    // The text stops at its first zero byte, but records_start counts the full length: 40 bytes
    // with a zero at 10 give 10 characters, and records at 52.
    head.text.assign(text.substr(0, text.find('\0')));
    head.records_start = header_size + header->text_length;
    head.error = JobHeadError::none;
    return head;
}

bool saved_position_fits(long saved, long records_start, long file_size)
{
    // With records from 52 in a 152-byte file, 52, 102 and 152 fit, the last with no record left
    // to read. The lower bound is needed: 2 would also leave remainder 0.
    return saved >= records_start && saved <= file_size && (saved - records_start) % record_size == 0;
}

} // namespace modemd
