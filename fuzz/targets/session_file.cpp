// The session file: one record decoded from the input, and the search for a
// session id (from the input's first bytes) over a file made from it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

#include "files.h"
#include "session_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (const auto record = quillon::decode_session_record(input)) {
        if (input.size() != quillon::kSessionRecordSize)
            __builtin_trap();
        // What was read is written and read back the same, but for a text
        // that filled its whole field: the writer keeps its terminator.
        const auto cut = [](const std::string& text) { return text.substr(0, quillon::kSessionTextField - 1); };
        const std::string bytes = quillon::encode_session_record(*record);
        const auto again = quillon::decode_session_record(bytes);
        if (bytes.size() != quillon::kSessionRecordSize || !again || again->address != cut(record->address) ||
            again->user != cut(record->user) || again->id != record->id || again->auth != record->auth)
            __builtin_trap();
        if (record->address.size() > quillon::kSessionTextField || record->user.size() > quillon::kSessionTextField)
            __builtin_trap();
    }

    static const std::string path = "/tmp/fuzz_session_file." + std::to_string(getpid());
    quillon::write_file(path, std::string(input));
    std::int32_t id = 0;
    if (size >= sizeof id)
        std::memcpy(&id, data, sizeof id);
    if (const auto found = quillon::find_session(id, path); found && found->id != id)
        __builtin_trap();
    return 0;
}
