// The response file of the list commands, and the length-prefixed records
// that the lists and the trigger list files are made of.
//
// A record is the decimal count of the bytes that follow, then exactly those
// bytes, which begin with "^|^"; records follow one another without line
// breaks. The file is rebuilt through a temporary file beside it, so a page
// never reads half a list.
#pragma once

#include <string>
#include <string_view>

namespace dispatchd {

// "^|^" + each field + "^|^", with its count in front.
std::string entry_record(std::string_view name, std::string_view number, std::string_view description);

// Any record body (which must begin with "^|^") with its count in front.
std::string length_prefixed(std::string_view body);

// The trailer of a list: count, "^|^MAX_ELEMENTS=" and the number.
std::string max_elements_trailer(long count);

// Every "get-sms" command starts from an empty response file.
bool clear_response_file();

// Collects one list and puts it in place as the response file.
class ResponseFileWriter {
public:
    void add(std::string_view bytes) { content_.append(bytes); }
    void add_entry(std::string_view name, std::string_view number, std::string_view description)
    {
        content_ += entry_record(name, number, description);
    }
    void add_trailer(long count) { content_ += max_elements_trailer(count); }
    const std::string& content() const { return content_; }

    // Replaces the response file; false when it cannot be written (the
    // command then replies "ERROR").
    bool commit() const;

private:
    std::string content_;
};

} // namespace dispatchd
