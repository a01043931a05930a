// The head of a job file as dispatchd writes it: the 12-byte header
// (recipient count, encoding, text length), the text, then one 50-byte
// record per recipient. Read here from the file's bytes; nothing in this
// unit opens a file or acts on what it reads, so every reader can be tried
// on any bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace modemd {

enum class JobHeadError {
    none,
    short_header,    // the file is shorter than its header
    header_mismatch, // a text length the file cannot hold, or no encoding of ours
    short_text,      // the text is not all there
};

struct JobHead {
    JobHeadError error = JobHeadError::short_header;
    std::int32_t recipients = 0;
    int encoding = 0;
    std::int32_t text_length = 0; // as the header gives it
    std::string text;             // up to its first zero byte, as every part is sent as text
    long records_start = 0;       // the first recipient record
};

// How many of the first bytes of a file of `file_size` bytes its head
// takes, judged from `header` (its first bytes): the header and, when the
// header fits the file, the text.
std::size_t job_head_length(std::string_view header, long file_size);

// Reads the head from `bytes`, the first bytes of a file of `file_size` bytes.
JobHead read_job_head(std::string_view bytes, long file_size);

// Whether `saved`, the position kept for a resumed job, is a recipient
// record boundary of this job within its file. One that is not belongs to
// another job: reading from it would send to numbers made of the text and
// other records.
bool saved_position_fits(long saved, long records_start, long file_size);

} // namespace modemd
