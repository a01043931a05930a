// Key/value files: the key reader over a file of the input, and field
// splitting of its text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "parsing.h"

// The bytes reach the key lookups through a file, and the field splitter and number reader from
// memory; what they return is discarded.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The process id keeps fuzz processes running in parallel from overwriting each other's file.
    static const std::string path = "/tmp/fuzz_key_value." + std::to_string(getpid());
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        if (size > 0)
            std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    char value[64];
    for (const char* key : {"status", "server", "a", "", "initstring1"})
        quillon::get_config_value(path.c_str(), key, value, sizeof value);

    // A copy, because the splitter takes a writable pointer and the input is const.
    std::string text(reinterpret_cast<const char*>(data), size);
    char* position = nullptr;
    for (char* field = quillon::next_field_r(text.data(), "^|^", &position); field != nullptr;
         field = quillon::next_field_r(nullptr, "^|^", &position)) {
    }
    quillon::leading_number(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
