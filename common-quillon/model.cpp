// Model and version detection from the files the unit's installation leaves
// in /var/run and /var/config. Nothing is cached: the files are read on every
// call, as they are small and may change with an upgrade.
#include "model.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "unique_file.h"

namespace quillon {

namespace {

// First line of the model file: 63 characters, line feed included.
constexpr int model_line_size = 64;
// Lines of the version file are read 99 characters at a time.
constexpr int version_line_size = 100;
constexpr std::size_t version_size = 16;

constexpr const char version_tag[] = "Version :";

std::array<char, version_size> version_text{};

} // namespace

char* detect_model_no(char* out, int size)
{
    if (out == nullptr || size <= 0)
        return nullptr;
    UniqueFile file(std::fopen(model_file, "r"));
    if (!file) {
        std::snprintf(out, static_cast<std::size_t>(size), "%s", default_model);
        return out;
    }
    char line[model_line_size];
    errno = 0;
    if (std::fgets(line, sizeof line, file.get()) == nullptr) {
        std::fprintf(stderr, "detect_model_no: fgets: %s\n", std::strerror(errno));
        return out;
    }
    std::snprintf(out, static_cast<std::size_t>(size), "%s", line);
    return out;
}

int get_modem_count()
{
    char model[model_line_size] = {};
    detect_model_no(model, sizeof model);
    if (std::strncmp(model, "QN008-A", 7) == 0)
        return 8;
    if (std::strncmp(model, "QN004-A", 7) == 0)
        return 4;
    return 1;
}

int get_modem_index()
{
    return 0;
}

const char* get_version()
{
    std::snprintf(version_text.data(), version_text.size(), "%s", "0.0");
    UniqueFile file(std::fopen(version_file, "r"));
    if (!file)
        return version_text.data();
    char line[version_line_size];
    const std::size_t tag_length = std::strlen(version_tag);
    while (std::fgets(line, sizeof line, file.get()) != nullptr) {
        if (std::strncmp(line, version_tag, tag_length) != 0)
            continue;
        // The version starts after the space that follows the colon; a line
        // without that space loses the version's first character.
        const char* start = line + tag_length;
        if (*start != '\0')
            ++start;
        std::size_t n = std::strcspn(start, " \t\r\n\v\f");
        if (n == 0)
            return version_text.data();
        if (n > version_size - 1)
            n = version_size - 1;
        std::memcpy(version_text.data(), start, n);
        version_text[n] = '\0';
        return version_text.data();
    }
    return version_text.data();
}

} // namespace quillon
