// The session files: the web front's session store (a key on the first
// line, the store's text after it) looked up with that key, and the pages'
// 108-byte session records, decoded one by one and searched by id.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "byteorder.h"
#include "files.h"
#include "session_file.h"
#include "session_store.h"

namespace {

// Opening with "wb" empties the file first, so a shorter input leaves nothing of the previous one
// behind it.
void write_bytes(const char* path, std::string_view bytes)
{
    if (std::FILE* file = std::fopen(path, "wb")) {
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

void check_record(const quillon::SessionRecord& record)
{
    if (record.address.size() > quillon::kSessionTextField || record.user.size() > quillon::kSessionTextField)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Made once per process; when it fails, this and every later input returns at once.
    static const bool ready = quillon::make_directories(webgate::kStateDir, 0700);
    if (!ready)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto line_end = input.find('\n');
    // Without a newline the whole input is the key and the store is written empty.
    const std::string_view key = input.substr(0, line_end);
    write_bytes(webgate::kSessionStore, line_end == std::string_view::npos ? std::string_view{} : input.substr(line_end + 1));
    // A fixed time keeps the outcome independent of the clock; a session that is found must carry
    // it as last_seen.
    const std::time_t now = 1'000'000;
    if (const auto session = webgate::find_session(key, now)) {
        if (session->key != key || session->last_seen != now || session->user.size() > size ||
            session->address.size() > size)
            __builtin_trap();
    }

    // Only whole records are decoded: 250 bytes give those at 0 and 108, and the last 34 are left.
    for (std::size_t at = 0; at + quillon::kSessionRecordSize <= size; at += quillon::kSessionRecordSize)
        if (const auto record = quillon::decode_session_record(input.substr(at, quillon::kSessionRecordSize)))
            check_record(*record);
    // Here the records start after the four id bytes, not at 0 as in the loop above; exactly four
    // bytes give an empty file.
    if (size >= 4) {
        static const std::string path = "/tmp/fuzz_session_records";
        write_bytes(path.c_str(), input.substr(4));
        const std::int32_t id = quillon::get_be32s(data);
        if (const auto record = quillon::find_session(id, path)) {
            check_record(*record);
            if (record->id != id)
                __builtin_trap();
        }
    }
    return 0;
}
