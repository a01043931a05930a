// The messages between dispatchd and modemd: job notices, modem commands,
// the request for the next job and the send interface's results.
#include "wire.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quillon {

namespace {

// Builds and reads the text messages that pass between dispatchd and modemd. Job notices and modem
// commands are composed as one line, in several cases padded with zero bytes to a fixed datagram
// size. On the reading side decode_modem_command searches for command words and hands other text
// back as a job notice, whose path and origin decode_job_notice then extracts. Neither of these
// two strips the zero fill, so padding left in the text would end up in the path or query.
constexpr std::string_view kCommandWord = "cmd";
constexpr std::string_view kSignalStrengthWord = "signal_strength_cmd";
constexpr std::string_view kResetModemWord = "reset_modem";
constexpr std::string_view kInternationalDialingWord = "set_international_num_dial";
constexpr int kMaxDialingDigits = 50;

bool holds(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// The text after the first two space-separated words, without trailing
// white space.
std::string after_two_words(std::string_view text)
{
    std::size_t at = 0;
    // Each pass skips spaces and one word, leaving `at` on the space behind it. For "cmd
    // signal_strength_cmd AT+CSQ" the passes stop at 3 and 23, and "AT+CSQ" remains. A text that
    // ends within two words gives an empty result.
    for (int word = 0; word < 2; ++word) {
        at = text.find_first_not_of(' ', at);
        if (at == std::string_view::npos)
            return {};
        at = text.find(' ', at);
        if (at == std::string_view::npos)
            return {};
    }
    at = text.find_first_not_of(' ', at);
    if (at == std::string_view::npos)
        return {};
    std::string rest(text.substr(at));
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\n' || rest.back() == '\r' || rest.back() == '\t'))
        rest.pop_back();
    return rest;
}

// The third space-separated word.
std::string third_word(std::string_view text)
{
    std::size_t at = 0;
    std::string_view word;
    for (int i = 0; i < 3; ++i) {
        at = text.find_first_not_of(' ', at);
        if (at == std::string_view::npos)
            return {};
        const std::size_t end = text.find(' ', at);
        word = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        // After the last word this is npos, from which the next search finds nothing, so a text of
        // fewer than three words returns empty.
        at = end;
    }
    return std::string(word);
}

} // namespace

std::string zero_filled(std::string_view text, std::size_t size)
{
    std::string out(size, '\0');
    // For size 0 the subtraction would wrap round to a huge count. Otherwise the last byte stays
    // zero: a 100-byte notice carries at most 99 bytes of text.
    if (size > 0)
        std::memcpy(out.data(), text.data(), std::min(text.size(), size - 1));
    return out;
}

std::string encode_job_notice(JobNoticeKind kind, std::string_view path, int modem_index)
{
    switch (kind) {
    case JobNoticeKind::job:
        return zero_filled(path, kJobNoticeSize);
    case JobNoticeKind::api_job: {
        std::string text(kApiJobPrefix);
        text += path;
        // The terminator is part of the datagram, whose length is therefore the path's plus five
        // and not a fixed size.
        text.push_back('\0');
        return text;
    }
    case JobNoticeKind::trigger_broadcast: {
        std::string text(kBroadcastJobPrefix);
        text += ' ' + std::to_string(modem_index) + ' ';
        text += path;
        return zero_filled(text, kBroadcastNoticeSize);
    }
    case JobNoticeKind::api_broadcast: {
        std::string text(kApiJobPrefix);
        text += path;
        return zero_filled(text, kBroadcastNoticeSize);
    }
    }
    return {};
}

JobNotice decode_job_notice(std::string_view text)
{
    JobNotice notice;
    if (text.starts_with(kApiJobPrefix)) {
        notice.api = true;
        text.remove_prefix(kApiJobPrefix.size());
    }
    if (text.starts_with(kBroadcastJobPrefix)) {
        // " <modem index> " follows; the index is one digit on every unit.
        constexpr std::size_t path_at = kBroadcastJobPrefix.size() + 3;
        // The path starts at 22: 19 letters, a space, one digit, a space. "ISABROADCASTTRIGGER 3
        // /tmp/j" gives "/tmp/j"; a text of 22 characters or fewer gives an empty path.
        text = text.size() > path_at ? text.substr(path_at) : std::string_view{};
    }
    notice.path.assign(text);
    return notice;
}

std::string encode_modem_command(const ModemCommand& command)
{
    std::string text(kCommandWord);
    text += ' ';
    switch (command.kind) {
    case ModemCommandKind::signal_strength:
        text += std::string(kSignalStrengthWord) + ' ' + command.text;
        break;
    case ModemCommandKind::reset_modem:
        text += kResetModemWord;
        break;
    case ModemCommandKind::international_dialing:
        text += std::string(kInternationalDialingWord) + ' ' + std::to_string(command.number);
        break;
    case ModemCommandKind::job:
        // Drops the "cmd " begun above, because the decoder recognises a notice by the absence of
        // a command.
        return zero_filled(command.text, kModemCommandSize);
    case ModemCommandKind::ignored:
        return {};
    }
    return zero_filled(text, kModemCommandSize);
}

ModemCommand decode_modem_command(std::string_view text)
{
    ModemCommand command;
    if (holds(text, kCommandWord)) {
        if (holds(text, kSignalStrengthWord)) {
            // Without "AT" or "at" in the text the command stays `ignored`; it must not fall
            // through and be queued as a job.
            if (holds(text, "AT") || holds(text, "at")) {
                command.kind = ModemCommandKind::signal_strength;
                command.text = after_two_words(text);
            }
            return command;
        }
        if (holds(text, kResetModemWord)) {
            command.kind = ModemCommandKind::reset_modem;
            return command;
        }
        if (holds(text, kInternationalDialingWord)) {
            const std::string word = third_word(text);
            char* end = nullptr;
            // `end` still at the start means that no digits were read. "25" is accepted, while
            // "51" and "-1" leave the command `ignored`.
            const long value = std::strtol(word.c_str(), &end, 10);
            // A limit that is not a plain number leaves the one in force.
            if (!word.empty() && end != word.c_str() && value >= 0 && value <= kMaxDialingDigits) {
                command.kind = ModemCommandKind::international_dialing;
                command.number = static_cast<int>(value);
            }
            return command;
        }
    }
    // Anything else is a job notice; an empty text names no job.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return command;
    // Text that holds "cmd" but none of the three command words arrives here too.
    command.kind = ModemCommandKind::job;
    command.text.assign(text);
    return command;
}

std::string encode_api_result(std::uint32_t message_id, int status)
{
    // Id 17 with status -1 gives "SMSGapi 17 -1"; with "SMSG" removed, "api 17 -1" is what
    // decode_api_result_record accepts.
    return std::string(kApiResultPrefix) + ' ' + std::to_string(message_id) + ' ' + std::to_string(status);
}

std::optional<ApiResult> decode_api_result_record(std::string_view record)
{
    if (!record.starts_with(kApiJobPrefix))
        return std::nullopt;
    char text[64] = {};
    // sscanf needs a terminated string, which a view does not promise. At most 63 bytes are
    // copied, so the last zero survives.
    std::memcpy(text, record.data(), std::min(record.size(), sizeof text - 1));
    unsigned int id = 0;
    int status = 0;
    if (std::sscanf(text, "api %u %d", &id, &status) != 2)
        return std::nullopt;
    return ApiResult{id, status};
}

} // namespace quillon
