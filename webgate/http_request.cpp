// Readers for the parts of a request: query strings, form bodies, cookies
// and multipart uploads.
#include "http_request.h"

#include "percent_encoding.h"

namespace webgate {

namespace {

// Splits a request's text into plain values by walking string views from the front and copying out
// only the pieces that are kept. Query strings and form bodies are cut at "&" before decoding, so
// an encoded "&" stays inside its value. An upload takes two calls: multipart_boundary reads the
// boundary from the Content-Type, and multipart_parts cuts the body with it. Broken input gives an
// empty optional, while an absent cookie or boundary gives an empty string. No state is kept
// between calls.
std::string_view trim_spaces(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The value of `key="..."` (or key=word) in a header's parameters.
std::string header_parameter(std::string_view header, std::string_view key)
{
    std::size_t at = 0;
    while ((at = header.find(key, at)) != std::string_view::npos) {
        // The key must begin a parameter: looking for "name" in "filename=" hits the inner "name",
        // but the "e" before it rules the hit out and the search goes on behind it.
        const bool starts_word = at == 0 || header[at - 1] == ';' || header[at - 1] == ' ';
        const std::size_t value_at = at + key.size();
        if (starts_word && value_at < header.size() && header[value_at] == '=') {
            std::string_view rest = header.substr(value_at + 1);
            if (!rest.empty() && rest.front() == '"') {
                const auto end = rest.find('"', 1);
                // For "a" in quotes the closing quote is at 2, so one character is taken; with no
                // closing quote the rest of the header is the value.
                return std::string(rest.substr(1, end == std::string_view::npos ? rest.size() - 1 : end - 1));
            }
            return std::string(trim_spaces(rest.substr(0, rest.find(';'))));
        }
        at = value_at;
    }
    return {};
}

} // namespace

std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space)
{
    // Every "%" of a text the common decoder takes starts an escape, so a
    // "%00" anywhere in it is an encoded NUL byte.
    if (text.find("%00") != std::string_view::npos)
        return std::nullopt;
    return quillon::percent_decode(text, plus_is_space);
}

std::optional<std::vector<std::string>> page_arguments(std::string_view query)
{
    std::vector<std::string> arguments;
    // Without this an empty query would give one empty argument instead of none.
    if (query.empty())
        return arguments;
    while (true) {
        const auto amp = query.find('&');
        const auto part = query.substr(0, amp);
        // An escape takes three characters for one byte, so a raw part over 600 cannot decode to
        // 200 or less; the exact limit is checked after decoding. Ten arguments pass, and an
        // eleventh part refuses the whole query.
        if (arguments.size() == kMaxPageArguments || part.size() > 3 * kMaxArgumentLength)
            return std::nullopt;
        auto decoded = percent_decode(part, false);
        if (!decoded || decoded->size() > kMaxArgumentLength)
            return std::nullopt;
        // Unsigned, so that the bytes of UTF-8 letters (128 and up) do not count as negative and
        // fall below the space.
        for (const unsigned char c : *decoded) {
            // Checked on the decoded text, so "%2F" is refused like a plain "/".
            if (c < ' ' || c == 127 || c == '/')
                return std::nullopt;
        }
        arguments.push_back(std::move(*decoded));
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return arguments;
}

std::optional<std::map<std::string, std::string>> form_fields(std::string_view body)
{
    std::map<std::string, std::string> fields;
    while (!body.empty()) {
        const auto amp = body.find('&');
        const auto pair = body.substr(0, amp);
        // Empty pairs are skipped: "a=1&&b=2" gives two fields.
        if (!pair.empty()) {
            const auto eq = pair.find('=');
            auto name = percent_decode(pair.substr(0, eq), true);
            // A pair without "=" is a name with an empty value.
            auto value = percent_decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), true);
            if (!name || !value)
                return std::nullopt;
            fields.emplace(std::move(*name), std::move(*value));
        }
        if (amp == std::string_view::npos)
            break;
        body.remove_prefix(amp + 1);
    }
    return fields;
}

std::string cookie_value(std::string_view header, std::string_view name)
{
    while (!header.empty()) {
        const auto semicolon = header.find(';');
        const auto pair = trim_spaces(header.substr(0, semicolon));
        const auto eq = pair.find('=');
        // Only the first "=" divides the pair, so a value may itself contain "="; of several
        // cookies with this name the first wins.
        if (eq != std::string_view::npos && pair.substr(0, eq) == name)
            return std::string(pair.substr(eq + 1));
        if (semicolon == std::string_view::npos)
            break;
        header.remove_prefix(semicolon + 1);
    }
    return {};
}

std::string multipart_boundary(std::string_view content_type)
{
    if (content_type.rfind("multipart/form-data", 0) != 0)
        return {};
    std::string boundary = header_parameter(content_type, "boundary");
    // An overlong boundary counts as none, which multipart_parts then refuses.
    return boundary.size() <= 70 ? boundary : std::string{};
}

std::optional<std::vector<FormPart>> multipart_parts(std::string_view body, std::string_view boundary)
{
    if (boundary.empty())
        return std::nullopt;
    const std::string delimiter = "--" + std::string(boundary);
    if (body.rfind(delimiter, 0) != 0)
        return std::nullopt;
    std::vector<FormPart> parts;
    // At the top of each round this stands just behind a delimiter: "--" there ends the body, a
    // line break opens another part, and anything else is refused.
    std::size_t at = delimiter.size();
    while (true) {
        if (body.substr(at, 2) == "--")
            return parts;
        if (body.substr(at, 2) != "\r\n")
            return std::nullopt;
        at += 2;
        const auto headers_end = body.find("\r\n\r\n", at);
        if (headers_end == std::string_view::npos)
            return std::nullopt;
        FormPart part;
        std::string_view headers = body.substr(at, headers_end - at);
        while (!headers.empty()) {
            const auto line_end = headers.find("\r\n");
            const auto line = headers.substr(0, line_end);
            const auto colon = line.find(':');
            if (colon != std::string_view::npos) {
                std::string field(line.substr(0, colon));
                // Header names are compared in lower case, since their case carries no meaning.
                for (auto& c : field)
                    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
                if (field == "content-disposition") {
                    const auto value = line.substr(colon + 1);
                    part.name = header_parameter(value, "name");
                    part.filename = header_parameter(value, "filename");
                }
            }
            if (line_end == std::string_view::npos)
                break;
            headers.remove_prefix(line_end + 2);
        }
        const std::size_t content_at = headers_end + 4;
        // The line break before a delimiter belongs to the delimiter, not to the content. The
        // search starts right at the content, so an empty part is found too.
        const auto next = body.find("\r\n" + delimiter, content_at);
        if (next == std::string_view::npos)
            return std::nullopt;
        part.content = std::string(body.substr(content_at, next - content_at));
        parts.push_back(std::move(part));
        // Skips the line break and the delimiter: with boundary "b" and a match at 50, reading
        // goes on at 50 + 2 + 3 = 55.
        at = next + 2 + delimiter.size();
    }
}

} // namespace webgate
