// The simulated GSM modem in SMS text mode: command lines, the "+CMGS"
// dialogue, incoming messages (direct "+CMT:" with acknowledgement, or
// stored with "+CMTI:"), storages and the restart sequence.
//
// Where modems differ, this one answers the way our modem driver reads it:
// "AT+CFUN=0" restarts the modem like "AT+CFUN=1" (the driver's reset
// command), and the length field of a UCS-2 report counts characters, each
// sent as four hexadecimal digits.
#include "modem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <optional>

#include "pdu.h"
#include "text_codec.h"

namespace modemsim {

namespace {

// Feeds received bytes through a state machine that gathers command lines, runs them and queues
// the answers for take_output. A line is split into elements, and each element's handler returns a
// Result that is then formatted. Sending goes from command state through text entry to a wait for
// the network, during which further input stays buffered until a timer ends the wait. Incoming
// messages pass through one queue that stops while the modem is booting, not ready or owed an
// acknowledgement. Delayed work runs only inside run_timers, and many timers compare epoch_ so
// that they do nothing after a restart.
constexpr size_t max_line = 2048;       // a longer command line is refused
constexpr size_t max_text = 1024;       // message text beyond this is not kept
constexpr size_t max_output = 1 << 20;  // nobody reads the line: stop queueing
constexpr size_t max_log = 100000;
constexpr size_t max_held_reports = 64;
constexpr char ctrl_z = 0x1a;
constexpr char esc = 0x1b;

struct Arg {
    std::string value;
    bool quoted = false;
};

std::string trim(std::string_view text)
{
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t'))
        ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t'))
        --e;
    return std::string(text.substr(b, e - b));
}

// Splits at commas outside quotes. Blank input gives no arguments, but an empty place between
// commas gives an empty one: 2,,1 becomes "2", "" and "1". cmd_cnmi and cmd_csmp rely on that to
// leave a value unchanged.
std::vector<Arg> split_args(std::string_view args)
{
    std::vector<Arg> out;
    if (trim(args).empty())
        return out;
    std::string current;
    bool in_quote = false;
    for (char c : args) {
        if (c == '"') {
            in_quote = !in_quote;
            // The quote marks stay in the piece for now, so that the loop below strips them only
            // when they enclose the whole trimmed value.
            current += c;
        } else if (c == ',' && !in_quote) {
            out.push_back({trim(current), false});
            current.clear();
        } else {
            current += c;
        }
    }
    out.push_back({trim(current), false});
    for (Arg& a : out) {
        if (a.value.size() >= 2 && a.value.front() == '"' && a.value.back() == '"') {
            a.value = a.value.substr(1, a.value.size() - 2);
            a.quoted = true;
        }
    }
    return out;
}

// Takes unsigned decimal digits only: a sign gives no value, so callers need to check just the
// upper bound. The limit of nine digits, at most 999999999, keeps the sum within a 32-bit int.
std::optional<int> parse_int(std::string_view text)
{
    std::string t = trim(text);
    if (t.empty() || t.size() > 9)
        return std::nullopt;
    int value = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

int address_type(const std::string& number) { return !number.empty() && number[0] == '+' ? 145 : 129; }

// Lets numbers be compared without plus signs and separators: "+49 12" and "4912" both give
// "4912". An empty result marks a number without digits, which cmd_cmgs and "+CSCA" refuse.
std::string digits_of(const std::string& number)
{
    std::string out;
    for (char c : number)
        if (c >= '0' && c <= '9')
            out += c;
    return out;
}

// The comparison is exact, so "rec read" in small letters is refused.
bool valid_stat(const std::string& stat)
{
    return stat == "REC UNREAD" || stat == "REC READ" || stat == "STO UNSENT" || stat == "STO SENT" || stat == "ALL";
}

// In these two sets text crosses the line as hexadecimal digits: finish_send decodes it and
// render_text encodes it.
bool hex_charset(const std::string& cscs) { return cscs == "HEX" || cscs == "UCS2"; }

// PDU mode names the message statuses by number.
const char* const stat_names[] = {"REC UNREAD", "REC READ", "STO UNSENT", "STO SENT", "ALL"};

// The position in stat_names is the number, so the order of that table matters: "STO UNSENT" gives
// 2. "ALL" is left out because it selects messages for a listing; a text that matches nothing
// gives 0.
int stat_number(const std::string& stat)
{
    for (int i = 0; i < 4; ++i)
        if (stat == stat_names[i])
            return i;
    return 0;
}

// The hexadecimal digits typed after the prompt, without line breaks and spaces.
std::string pdu_digits(const std::string& typed)
{
    std::string out;
    for (const char c : typed)
        if (c != '\r' && c != '\n' && c != ' ')
            out += c;
    return out;
}

} // namespace

Modem::Modem(Clock clock) : clock_(std::move(clock)) {}

// A name other than "ME" falls to the SIM storage, so names that come from outside must be checked
// first, as cmd_cpms and store do.
Storage& Modem::storage(const std::string& name) { return name == "ME" ? me_ : sm_; }

// --- timers ---------------------------------------------------------------

uint64_t Modem::schedule(double delay, std::function<void()> run)
{
    // Ids rise with each call and run_timers breaks ties by them, so timers due at the same moment
    // run in the order they were scheduled. Even with no delay the work waits for run_timers.
    uint64_t id = next_timer_id_++;
    timers_.push_back(Timer{clock_() + std::max(0.0, delay), id, std::move(run)});
    return id;
}

double Modem::next_timer_in() const
{
    // -1 means that no timer exists and must not be taken for a wait of zero; an overdue timer
    // gives 0.
    if (timers_.empty())
        return -1;
    double due = timers_.front().due;
    for (const Timer& t : timers_)
        due = std::min(due, t.due);
    return std::max(0.0, due - clock_());
}

void Modem::run_timers()
{
    // Timers may schedule others; run the due ones in the order they fall due.
    for (;;) {
        // Read again on each round, so work that falls due while earlier work runs is still done
        // in this call.
        double now = clock_();
        auto it = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
            return a.due < b.due || (a.due == b.due && a.id < b.id);
        });
        if (it == timers_.end() || it->due > now)
            return;
        // Take the work out and erase its entry before the call: the callback may add timers,
        // which could invalidate the iterator, and an entry left in place would run again.
        auto run = std::move(it->run);
        timers_.erase(it);
        run();
    }
}

// --- output ---------------------------------------------------------------

void Modem::emit(std::string chunk, bool echo, long cut, double resume)
{
    // An armed cut is spent on the first output that is not echo and brings no cut of its own. It
    // is spent even when that chunk is too short to be cut.
    if (!echo && cut < 0 && cut_armed_ >= 0) {
        cut = cut_armed_;
        resume = cut_resume_;
        cut_armed_ = -1;
    }
    // A cut of 5 on a 12-byte chunk sends 5 bytes now and leaves 7. With a negative resume those 7
    // are lost; a cut at or past the end changes nothing.
    if (cut >= 0 && static_cast<size_t>(cut) < chunk.size()) {
        std::string rest = chunk.substr(static_cast<size_t>(cut));
        chunk.resize(static_cast<size_t>(cut));
        // The rest goes out with the echo flag set, so that a cut armed in the meantime is not
        // spent on it.
        if (resume >= 0)
            schedule(resume, [this, rest, epoch = epoch_] {
                if (epoch == epoch_) // a restart ends the report too
                    emit(rest, true);
            });
    }
    // A chunk that doesn't fit is dropped whole, so the queue never ends in the middle of one.
    if (output_.size() + chunk.size() > max_output)
        return;
    output_ += chunk;
}

std::string Modem::take_output()
{
    // Swapping hands over everything queued and leaves the queue empty, so each byte is given out
    // once.
    std::string out;
    out.swap(output_);
    return out;
}

std::string Modem::format_info(const std::string& info) const
{
    // Quiet mode has no effect here: it holds back the final results in format_final, not the
    // information.
    return profile_.verbose ? "\r\n" + info + "\r\n" : info + "\r\n";
}

std::string Modem::format_final(const Result& result) const
{
    if (profile_.quiet)
        return {};
    // The short form has numbers for OK and ERROR, ended by a carriage return alone, while a final
    // text such as "+CMS ERROR: 305" stays text. Prompt and restart give nothing, as execute_line
    // answers those itself.
    switch (result.kind) {
    case Result::ok: return profile_.verbose ? "\r\nOK\r\n" : "0\r";
    case Result::error: return profile_.verbose ? "\r\nERROR\r\n" : "4\r";
    case Result::final_text: return profile_.verbose ? "\r\n" + result.final + "\r\n" : result.final + "\r\n";
    default: return {};
    }
}

std::string Modem::format_unsolicited(const std::string& text) const
{
    return profile_.verbose ? "\r\n" + text + "\r\n" : text + "\r\n";
}

void Modem::emit_report(std::string chunk, long cut, double resume)
{
    // The "+CNMI" mode: 0 keeps every report in the modem's buffer; while
    // the link is reserved (text entry, waiting for the network) 1 drops
    // them and 2 keeps them until the link is free; 3 always sends at once.
    const int mode = profile_.cnmi[0];
    if (mode == 0 || (mode != 3 && link_reserved())) {
        if (mode == 1)
            return;
        if (held_reports_.size() >= max_held_reports)
            held_reports_.erase(held_reports_.begin()); // a full buffer loses its oldest
        // Only the text is kept: a held report loses its cut and resume and is later sent in one
        // piece.
        held_reports_.push_back(std::move(chunk));
        return;
    }
    emit(std::move(chunk), false, cut, resume);
}

void Modem::flush_held_reports()
{
    if (profile_.cnmi[0] == 0)
        return; // kept until a mode that forwards them is chosen
    // Take the reports away before sending them, oldest first. The clear is needed because a
    // moved-from container has no promised content.
    auto held = std::move(held_reports_);
    held_reports_.clear();
    for (std::string& r : held)
        emit(std::move(r));
}

// Marked as echo, so that the bytes go out as given and an armed cut is left for the modem's own
// next output.
void Modem::send_raw(std::string_view bytes) { emit(std::string(bytes), true); }

void Modem::arm_cut(long bytes, double resume)
{
    // Only notes the cut, which emit applies later. A second call before then replaces the first,
    // and a negative count disarms it.
    cut_armed_ = bytes;
    cut_resume_ = resume;
}

// --- input ----------------------------------------------------------------

void Modem::receive(std::string_view bytes)
{
    if (booting_)
        return; // a restarting modem hears nothing
    // Append before processing, as bytes that came during a wait for the network may still stand
    // in front of these.
    input_.append(bytes.data(), bytes.size());
    process_input();
}

void Modem::line_reset()
{
    // Drops half-typed input; a message still in text entry counts as cancelled. One already
    // submitted goes on, because network_wait and its timer are left alone.
    input_.clear();
    line_.clear();
    line_overflow_ = false;
    last_was_cr_ = false;
    if (state_ == State::text_entry) {
        state_ = State::command;
        ++cancelled_;
        flush_held_reports();
    }
}

void Modem::process_input()
{
    size_t i = 0;
    // A Ctrl-Z or a restart can change the state in the middle of the input. Bytes that follow a
    // Ctrl-Z stay in input_ until the end of the send calls process_input again.
    while (i < input_.size() && state_ != State::network_wait && !booting_) {
        char c = input_[i++];
        bool after_cr = last_was_cr_;
        // Only a carriage return in command state is remembered, and that before the command runs.
        // The line feed of a CR LF pair is thus swallowed even if the command has just opened text
        // entry, where it would otherwise become the first character of the message. Inside the
        // text line feeds are kept.
        last_was_cr_ = (c == '\r' && state_ == State::command);
        if (c == '\n' && after_cr)
            continue; // the line feed that follows a command's carriage return

        if (state_ == State::text_entry) {
            if (c == ctrl_z) {
                submit_text();
            } else if (c == esc) {
                state_ = State::command;
                ++cancelled_;
                // An abandoned message is answered with a plain OK, without the "+CMGS:" line that
                // accept_sent puts before its own.
                emit(format_final(Result{Result::ok}));
                flush_held_reports();
            } else {
                if (profile_.echo)
                    emit(std::string(1, c), true);
                // Past the limit the characters are dropped and the overflow is noted. The
                // dialogue still runs to Ctrl-Z, and the refusal comes from finish_send or
                // finish_pdu_send.
                if (cmgs_text_.size() < max_text)
                    cmgs_text_ += c;
                else
                    cmgs_overflow_ = true;
                // The prompt for the next line is sent even with echo off, but marked as echo so
                // that it doesn't spend an armed cut.
                if (c == '\r')
                    emit("\r\n> ", true);
            }
            continue;
        }

        if (profile_.echo)
            emit(std::string(1, c), true);
        if (c == '\r') {
            std::string line;
            // Line and overflow mark leave the members before the command runs, so the next line
            // starts empty whatever this one does.
            line.swap(line_);
            bool overflow = line_overflow_;
            line_overflow_ = false;
            // The end of such a line is lost, so it is refused without running the part that was
            // kept.
            if (overflow) {
                log_.push_back(line);
                emit(format_final(Result{Result::error}));
            } else if (!line.empty()) {
                execute_line(line);
            }
        } else if (c == '\b') {
            // Backspace takes back one character, but not an overflow that was already noted.
            if (!line_.empty())
                line_.pop_back();
        } else if (c == '\n' && line_.empty()) {
            // a stray line feed between commands
        } else if (line_.size() < max_line) {
            line_ += c;
        } else {
            line_overflow_ = true;
        }
    }
    // Unread bytes stay for the next call. If restart() has emptied input_ inside the loop, there
    // is nothing left to erase here.
    input_.erase(0, i);
    if (booting_)
        input_.clear();
}

void Modem::execute_line(const std::string& raw)
{
    // Whatever comes before "AT" is not part of a command line.
    size_t at = std::string::npos;
    for (size_t k = 0; k + 1 < raw.size(); ++k) {
        if ((raw[k] == 'A' || raw[k] == 'a') && (raw[k + 1] == 'T' || raw[k + 1] == 't')) {
            at = k;
            break;
        }
    }
    std::string line = at == std::string::npos ? raw : raw.substr(at);
    if (log_.size() < max_log)
        log_.push_back(line);
    // A line without "AT" is logged but gets no answer, not even ERROR.
    if (at == std::string::npos)
        return;

    bool is_cmgs = starts_with_nocase(line, "AT+CMGS=");

    // The first match decides, and an empty prefix matches every line. An entry with at_prompt set
    // is passed over unless the line is "AT+CMGS=".
    for (auto it = injections_.begin(); it != injections_.end(); ++it) {
        if (!it->command_prefix.empty() && !starts_with_nocase(line, it->command_prefix))
            continue;
        if (it->at_prompt && !is_cmgs)
            continue;
        // Copied first, because the entry may be erased in the next step. With a count of 2 it
        // serves two matching lines and is then gone.
        Injection injection = *it;
        if (--it->count <= 0)
            injections_.erase(it);
        if (is_cmgs && !injection.at_prompt) {
            // The network, not the modem, refuses: prompt and text come first.
            cmgs_injection_ = injection;
            break;
        }
        if (!injection.silence)
            emit(format_final(Result{Result::final_text, {}, injection.answer}));
        return;
    }

    // Compared from the "AT" on, so a prefix has to fit the first command of the line.
    for (const std::string& prefix : settings_.rejected) {
        if (!prefix.empty() && starts_with_nocase(line, prefix)) {
            // A stored answer belongs to this line's message alone, so the ways out that open no
            // prompt drop it; otherwise it would answer a later message.
            cmgs_injection_.reset();
            emit(format_final(Result{Result::error}));
            return;
        }
    }

    std::vector<Element> elements;
    // The whole line is parsed before anything runs, so a syntax error at its end keeps the
    // commands before it from taking effect.
    if (!parse_elements(std::string_view(line).substr(2), elements)) {
        cmgs_injection_.reset();
        emit(format_final(Result{Result::error}));
        return;
    }
    std::string response;
    Result last{Result::ok};
    // The first element that doesn't end in OK ends the line, and the later ones are not run.
    // Information gathered up to there is still sent.
    for (const Element& e : elements) {
        last = execute(e);
        if (!last.info.empty())
            response += format_info(last.info);
        if (last.kind != Result::ok)
            break;
    }
    if (last.kind != Result::prompt)
        cmgs_injection_.reset();
    if (last.kind == Result::restart) {
        // The answer goes out before the modem restarts.
        emit(response + format_final(Result{Result::ok}));
        restart();
        return;
    }
    if (last.kind == Result::prompt) {
        // No final result follows the prompt; it comes after Ctrl-Z or Esc.
        response += "\r\n> ";
        emit(response);
        return;
    }
    response += format_final(last);
    emit(response);
}

bool Modem::parse_elements(std::string_view body, std::vector<Element>& out) const
{
    // Splits what follows "AT" into name, operator and arguments. The operator is '?' for a read,
    // 't' for a test and '=' for a set, and stays untouched for a bare command. On false, `out`
    // may already hold the elements before the error.
    size_t p = 0;
    while (p < body.size()) {
        char c = body[p];
        if (c == ' ' || c == ';') {
            ++p;
            continue;
        }
        Element e;
        if (c == '+' || c == '%' || c == '$' || c == '#' || c == '^' || c == '*') {
            size_t start = p++;
            while (p < body.size() && std::isalnum(static_cast<unsigned char>(body[p])))
                ++p;
            if (p == start + 1)
                return false;
            e.name = to_upper(body.substr(start, p - start));
            if (p < body.size() && body[p] == '?') {
                e.op = '?';
                ++p;
            } else if (p + 1 < body.size() && body[p] == '=' && body[p + 1] == '?') {
                // The test form has to be recognised before the plain "=", or "+CMGF=?" would be
                // read as a set with the argument "?".
                e.op = 't';
                p += 2;
            } else if (p < body.size() && body[p] == '=') {
                e.op = '=';
                ++p;
                // A semicolon inside quotes belongs to the argument and only one outside ends it.
                // A quote left open makes the line invalid.
                bool in_quote = false;
                size_t args_start = p;
                while (p < body.size() && (in_quote || body[p] != ';')) {
                    if (body[p] == '"')
                        in_quote = !in_quote;
                    ++p;
                }
                if (in_quote)
                    return false;
                e.args = std::string(body.substr(args_start, p - args_start));
            }
            // Only spaces may stand between an extended command and the next semicolon:
            // "+CSQ;+CREG?" is two commands, "+CSQ+CREG?" is an error.
            size_t q = p;
            while (q < body.size() && body[q] == ' ')
                ++q;
            if (q < body.size() && body[q] != ';')
                return false;
            p = q;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '&') {
            // Basic commands need no separator: "E0V1" gives E with argument "0" and V with
            // argument "1".
            size_t start = p;
            if (c == '&') {
                ++p;
                if (p >= body.size() || !std::isalpha(static_cast<unsigned char>(body[p])))
                    return false;
            }
            ++p;
            e.name = to_upper(body.substr(start, p - start));
            if (e.name == "D") {
                // Dialling takes the rest of the line, semicolons included, so nothing can follow
                // it.
                e.args = std::string(body.substr(p));
                p = body.size();
            } else if (e.name == "S") {
                size_t num = p;
                while (p < body.size() && std::isdigit(static_cast<unsigned char>(body[p])))
                    ++p;
                if (p == num)
                    return false;
                // The register number becomes part of the name, so "S3?" is the name "S3" with the
                // operator '?'. execute_basic therefore looks only at the first letter.
                e.name += std::string(body.substr(num, p - num));
                if (p < body.size() && body[p] == '?') {
                    e.op = '?';
                    ++p;
                } else if (p < body.size() && body[p] == '=') {
                    e.op = '=';
                    size_t v = ++p;
                    while (p < body.size() && std::isdigit(static_cast<unsigned char>(body[p])))
                        ++p;
                    e.args = std::string(body.substr(v, p - v));
                }
            } else {
                size_t v = p;
                while (p < body.size() && std::isdigit(static_cast<unsigned char>(body[p])))
                    ++p;
                e.args = std::string(body.substr(v, p - v));
            }
        } else {
            return false;
        }
        out.push_back(std::move(e));
    }
    return true;
}

// --- commands -------------------------------------------------------------

Modem::Result Modem::cms(int code) const
{
    // With "+CMEE" at 0 the number is hidden behind a plain ERROR; 1 and 2 both show it as a
    // number.
    if (profile_.cmee == 0)
        return Result{Result::error};
    return Result{Result::final_text, {}, "+CMS ERROR: " + std::to_string(code)};
}

Modem::Result Modem::cme(int code) const
{
    if (profile_.cmee == 0)
        return Result{Result::error};
    return Result{Result::final_text, {}, "+CME ERROR: " + std::to_string(code)};
}

Modem::Result Modem::sms_gate() const
{
    // The missing SIM is tested first, because report_wind(0) clears ready_ as well and the second
    // test would otherwise hide the real reason.
    if (!sim_present_)
        return cms(310); // SIM not inserted
    if (!ready_)
        return cms(515); // initialisation in progress
    return Result{Result::ok};
}

Modem::Result Modem::execute(const Element& e)
{
    // parse_elements produces no empty names, so the first character exists. Extended names start
    // with one of the signs accepted there.
    if (e.name[0] == '&' || std::isalpha(static_cast<unsigned char>(e.name[0])))
        return execute_basic(e);
    return execute_extended(e);
}

Modem::Result Modem::execute_basic(const Element& e)
{
    auto flag = [&](bool& field) -> Result {
        // A missing number counts as 0, so a bare "E" turns echo off. The field is written only
        // after the check.
        auto v = e.args.empty() ? std::optional<int>(0) : parse_int(e.args);
        if (!v || *v > 1)
            return Result{Result::error};
        field = *v == 1;
        return Result{Result::ok};
    };
    if (e.name == "E")
        return flag(profile_.echo);
    if (e.name == "V")
        return flag(profile_.verbose);
    if (e.name == "Q")
        return flag(profile_.quiet);
    // "Z" returns to the profile kept by "&W" and "&F" to the defaults. "&F" doesn't touch the
    // kept one, so a restart afterwards still brings the saved settings back.
    if (e.name == "Z") {
        profile_ = saved_;
        return Result{Result::ok};
    }
    if (e.name == "&F") {
        profile_ = Profile{};
        return Result{Result::ok};
    }
    if (e.name == "&W") {
        saved_ = profile_;
        return Result{Result::ok};
    }
    if (e.name == "I")
        return Result{Result::ok, "Quillon GSM modem simulator"};
    // Calls are not simulated: dialling and answering end at once.
    if (e.name == "D" || e.name == "A")
        return Result{Result::final_text, {}, "NO CARRIER"};
    // Registers are not kept: a read gives "000", and a set falls through to the OK below, as
    // unknown basic commands do.
    if (e.name[0] == 'S' && e.op == '?')
        return Result{Result::ok, "000"};
    return Result{Result::ok};
}

Modem::Result Modem::execute_extended(const Element& e)
{
    const std::string& n = e.name;
    auto args = split_args(e.args);
    // A 0/1 setting with the usual read and test forms.
    auto setting = [&](int& field, int max) -> Result {
        if (e.op == '?')
            return Result{Result::ok, n + ": " + std::to_string(field)};
        if (e.op == 't')
            return Result{Result::ok, n + ": (0-" + std::to_string(max) + ")"};
        if (e.op != '=' || args.size() != 1)
            return cme(3);
        auto v = parse_int(args[0].value);
        if (!v || *v > max)
            return cme(3);
        field = *v;
        return Result{Result::ok};
    };

    if (n == "+CMGS")
        return cmd_cmgs(e);
    if (n == "+CMGR")
        return cmd_cmgr(e);
    if (n == "+CMGL")
        return cmd_cmgl(e);
    if (n == "+CMGD")
        return cmd_cmgd(e);
    if (n == "+CPMS")
        return cmd_cpms(e);
    if (n == "+CNMI")
        return cmd_cnmi(e);
    if (n == "+CSMP")
        return cmd_csmp(e);
    if (n == "+CSCS")
        return cmd_cscs(e);
    if (n == "+CNMA")
        return cmd_cnma(e);
    if (n == "+CFUN")
        return cmd_cfun(e);
    if (n == "+CMEE")
        return setting(profile_.cmee, 2);
    if (n == "+CMGF")
        return e.op == 't' ? Result{Result::ok, "+CMGF: (0,1)"} : setting(profile_.cmgf, 1);
    if (n == "+CSDH")
        return setting(profile_.csdh, 1);
    if (n == "+WUSS")
        return setting(profile_.wuss, 1);
    if (n == "+CSMS") {
        if (e.op == '?')
            return Result{Result::ok, "+CSMS: " + std::to_string(profile_.csms) + ",1,1,1"};
        if (e.op == 't')
            return Result{Result::ok, "+CSMS: (0,1)"};
        auto v = args.size() == 1 ? parse_int(args[0].value) : std::nullopt;
        if (e.op != '=' || !v || *v > 1)
            return cms(302);
        // With 1, route() holds back further messages after each "+CMT:" until cmd_cnma or the
        // timeout releases them.
        profile_.csms = *v;
        return Result{Result::ok, "+CSMS: 1,1,1"};
    }
    if (n == "+WIND") {
        if (e.op == '?')
            return Result{Result::ok, "+WIND: " + std::to_string(wind_mask_)};
        if (e.op == 't')
            return Result{Result::ok, "+WIND: (0-4095)"};
        auto v = args.size() == 1 ? parse_int(args[0].value) : std::nullopt;
        if (e.op != '=' || !v || *v > 4095)
            return cme(3);
        // The mask is not part of the profile, so "Z", "&F" and a restart leave it as it is.
        // restart() tests its bit of value 8 before sending "+WIND: 4".
        wind_mask_ = *v;
        return Result{Result::ok};
    }
    if (n == "+CSQ") {
        if (e.op == 't')
            return Result{Result::ok, "+CSQ: (0-31,99),(0-7,99)"};
        if (e.op != 0)
            return cme(3);
        return Result{Result::ok, "+CSQ: " + std::to_string(settings_.rssi) + "," + std::to_string(settings_.ber)};
    }
    // Follows ready_, so after a boot it stays at 0 until the modem is ready.
    if (n == "+CREG" && e.op == '?')
        return Result{Result::ok, std::string("+CREG: 0,") + (ready_ ? "1" : "0")};
    if (n == "+CGMI" && e.op == 0)
        return Result{Result::ok, "QUILLON"};
    if (n == "+CGMM" && e.op == 0)
        return Result{Result::ok, "MODEMSIM"};
    if (n == "+CGMR" && e.op == 0)
        return Result{Result::ok, "1.0"};
    if (n == "+CGSN" && e.op == 0)
        return Result{Result::ok, "000000000000000"};
    if (n == "+CIMI" && e.op == 0)
        return sim_present_ ? Result{Result::ok, "001010123456789"} : cme(10);
    if (n == "+CPIN" && e.op == '?')
        return sim_present_ ? Result{Result::ok, "+CPIN: READY"} : cme(10);
    if (n == "+CSCA") {
        if (e.op == '?')
            return Result{Result::ok, "+CSCA: \"" + settings_.smsc + "\"," + std::to_string(address_type(settings_.smsc))};
        // A type given as second argument is accepted but not kept: the read form derives it from
        // the number again.
        if (e.op != '=' || args.empty() || args.size() > 2 || digits_of(args[0].value).empty())
            return cms(302);
        settings_.smsc = args[0].value;
        return Result{Result::ok};
    }
    // Flow control and registration reports are the line's and the
    // network's business; the simulator takes the settings and keeps none.
    if ((n == "+IFC" || n == "+CREG") && e.op == '=')
        return Result{Result::ok};
    // Any other well-formed command is taken as done, unless this modem
    // is one that refuses what it does not know.
    return settings_.unknown_ok ? Result{Result::ok} : cme(100);
}

Modem::Result Modem::cmd_cfun(const Element& e)
{
    if (e.op == '?')
        return Result{Result::ok, "+CFUN: 1"};
    if (e.op == 't')
        return Result{Result::ok, "+CFUN: (0,1)"};
    auto args = split_args(e.args);
    auto v = args.size() == 1 ? parse_int(args[0].value) : std::nullopt;
    if (e.op != '=' || !v || *v > 1)
        return cme(3);
    // With cfun_restarts off, "+CFUN=1" is a mere OK, while "+CFUN=0" still restarts.
    if (!settings_.cfun_restarts && *v == 1)
        return Result{Result::ok};
    return Result{Result::restart};
}

Modem::Result Modem::cmd_cmgs(const Element& e)
{
    if (e.op == 't')
        return Result{Result::ok};
    if (e.op != '=')
        return cms(302);
    Result gate = sms_gate();
    if (gate.kind != Result::ok)
        return gate;
    auto args = split_args(e.args);
    if (profile_.cmgf == 0) {
        // PDU mode: the length of the PDU after its service-centre part.
        auto length = args.size() == 1 ? parse_int(args[0].value) : std::nullopt;
        if (!length || *length < 7 || *length > 164)
            return cms(304);
        // A length of 0 or more tells finish_send that the text is a PDU; text mode sets -1. The
        // mode of a message is thus settled when its prompt opens.
        cmgs_pdu_length_ = *length;
        cmgs_text_.clear();
        cmgs_overflow_ = false;
        state_ = State::text_entry;
        return Result{Result::prompt};
    }
    cmgs_pdu_length_ = -1;
    if (args.empty() || args.size() > 2 || args[0].value.empty() || digits_of(args[0].value).empty())
        return cms(305);
    cmgs_number_ = args[0].value;
    // Derived from the number unless the second argument replaces it: "+4912" gives 145, "4912"
    // gives 129.
    cmgs_toda_ = address_type(cmgs_number_);
    if (args.size() == 2) {
        auto t = parse_int(args[1].value);
        if (!t || *t > 255)
            return cms(305);
        cmgs_toda_ = *t;
    }
    // process_input only appends, so what is left of an earlier message has to go before entry
    // opens.
    cmgs_text_.clear();
    cmgs_overflow_ = false;
    state_ = State::text_entry;
    return Result{Result::prompt};
}

void Modem::submit_text()
{
    // Nothing is checked yet. In this state process_input stops reading, so further commands queue
    // up until the timer brings the answer. After a restart the timer must do nothing, as the
    // state by then belongs to a new session.
    state_ = State::network_wait;
    schedule(settings_.send_delay, [this, epoch = epoch_] {
        if (epoch != epoch_)
            return;
        finish_send();
    });
}

void Modem::finish_send()
{
    // Back to command state first: process_input at the end would read nothing while the state is
    // still network_wait.
    state_ = State::command;
    std::string answer;
    // A stored answer takes precedence in both modes, so a PDU branches off only when there is
    // none.
    if (cmgs_pdu_length_ >= 0 && !cmgs_injection_) {
        finish_pdu_send();
        return;
    }
    if (cmgs_injection_) {
        // With silence the answer stays empty: no result is sent, yet the modem takes commands
        // again.
        if (!cmgs_injection_->silence)
            answer = format_final(Result{Result::final_text, {}, cmgs_injection_->answer});
        cmgs_injection_.reset();
    } else {
        // What the network gets: text in the modem's character set, limited
        // to what one SMS carries (160 characters, 140 octets).
        std::string octets = cmgs_text_;
        bool valid = !cmgs_overflow_;
        // The limit applies to what the network carries, so hexadecimal text is decoded first: 280
        // digits are 140 octets. Text that can't be decoded makes the message invalid.
        if (valid && hex_charset(profile_.cscs)) {
            auto decoded = hex_decode(cmgs_text_);
            valid = decoded.has_value();
            if (decoded)
                octets = *decoded;
        }
        int dcs = profile_.csmp[3];
        // These two bits choose the alphabet. A dcs of 0 allows 160 characters; a dcs of 8 gives 8
        // & 12 = 8 and so 140 octets, which is 70 UCS-2 characters.
        size_t limit = (dcs & 0x0c) == 0 ? 160 : 140;
        if (valid && octets.size() > limit)
            valid = false;
        if (!valid) {
            answer = format_final(cms(305));
        } else {
            SentMessage m;
            m.number = cmgs_number_;
            m.toda = cmgs_toda_;
            // The record keeps the text as typed, with its character set beside it, while `back`
            // carries the decoded octets as a receiver would get them.
            m.text = cmgs_text_;
            m.charset = profile_.cscs;
            m.fo = profile_.csmp[0];
            m.vp = profile_.csmp[1];
            m.pid = profile_.csmp[2];
            m.dcs = dcs;
            Incoming back;
            back.dcs = dcs;
            back.data = octets;
            answer = accept_sent(m, back);
        }
    }
    // The order matters: the answer first, so that no held report comes between the text and its
    // result, then the reports, then the input that piled up during the wait.
    emit(answer);
    flush_held_reports();
    process_input();
}

void Modem::finish_pdu_send()
{
    std::string answer;
    std::optional<pdu::Submit> submit;
    // `submit` stays empty when the text was too long, is not hexadecimal or is refused by
    // decode_submit. Each case ends in the same error.
    if (!cmgs_overflow_)
        if (auto octets = hex_decode(pdu_digits(cmgs_text_)))
            submit = pdu::decode_submit(*octets, cmgs_pdu_length_);
    if (!submit) {
        answer = format_final(cms(304));
    } else {
        SentMessage m;
        m.number = submit->number;
        m.toda = submit->toda;
        m.text = submit->user_data;
        m.charset = "PDU";
        m.fo = submit->first_octet;
        m.pid = submit->pid;
        m.dcs = submit->dcs;
        m.pdu = pdu_digits(cmgs_text_);
        m.status_report = submit->status_report;
        m.concat_ref = submit->concat.reference;
        m.concat_total = submit->concat.total;
        m.concat_seq = submit->concat.sequence;
        Incoming back;
        back.dcs = submit->dcs;
        back.udh = submit->udh;
        // For this alphabet the user data is UTF-8, while Incoming holds UCS-2 octets, so it is
        // converted before it comes back.
        back.data = submit->alphabet == 2 ? utf8_to_ucs2(submit->user_data) : submit->user_data;
        answer = accept_sent(m, back);
    }
    emit(answer);
    flush_held_reports();
    process_input();
}

// The network takes a message: it gets the next reference and its place in
// the record, a message to the modem's own number comes back as `back`, and
// a delivery report follows when one was asked for. The answer to "+CMGS".
std::string Modem::accept_sent(SentMessage m, Incoming back)
{
    m.seq = static_cast<int>(sent_.size()) + 1;
    m.mr = next_mr_;
    // The reference is one octet: after 255 comes 0.
    next_mr_ = (next_mr_ + 1) % 256;
    // With a full record, messages are still accepted and answered, just no longer recorded.
    if (sent_.size() < max_log)
        sent_.push_back(m);
    if (m.status_report)
        report_status(m);
    if (!settings_.own_number.empty() && digits_of(settings_.own_number) == digits_of(m.number)) {
        back.from = settings_.own_number;
        // This timer doesn't compare epoch_, so a message on its way back still arrives after a
        // restart; until the modem is ready it waits in the queue.
        schedule(settings_.loopback_delay, [this, back] {
            network_queue_.push_back(Delivery{back});
            deliver_next();
        });
    }
    return format_info("+CMGS: " + std::to_string(m.mr)) + format_final(Result{Result::ok});
}

// A delivery report for a message that asked for one, when "+CNMI" routes
// reports to the line ("+CDS:"); otherwise the network's report is dropped.
void Modem::report_status(const SentMessage& sent)
{
    schedule(settings_.send_delay, [this, sent, epoch = epoch_] {
        // Checked when the report falls due and not at sending, so a "+CNMI" or "+CMGF" given in
        // between counts. The report needs PDU mode.
        if (epoch != epoch_ || profile_.cnmi[3] != 1 || profile_.cmgf != 0)
            return;
        const std::string now = timestamp_now();
        int length = 0;
        const std::string octets = pdu::encode_status_report(sent.mr, sent.number, now, now, 0, &length);
        emit_report(format_unsolicited("+CDS: " + std::to_string(length) + "\r\n" + hex_encode(octets)));
    });
}

std::string Modem::deliver_pdu(const Incoming& m, int& length) const
{
    // An empty service centre or time is filled with the modem's present one. encode_deliver sets
    // `length`, so the caller can use it only after this call.
    pdu::Deliver d;
    d.sca = m.sca.empty() ? settings_.smsc : m.sca;
    d.from = m.from;
    d.tooa = m.tooa;
    d.first_octet = m.fo;
    d.pid = m.pid;
    d.dcs = m.dcs;
    d.scts = m.scts.empty() ? timestamp_now() : m.scts;
    d.udh = m.udh;
    d.data = m.data;
    return hex_encode(pdu::encode_deliver(d, &length));
}

Modem::Result Modem::cmd_cmgr(const Element& e)
{
    if (e.op == 't')
        return Result{Result::ok};
    Result gate = sms_gate();
    if (gate.kind != Result::ok)
        return gate;
    auto args = split_args(e.args);
    // A missing, unreadable or surplus argument becomes 0, which valid_index refuses because
    // places start at 1.
    const int index = args.size() == 1 ? parse_int(args[0].value).value_or(0) : 0;
    Storage& mem = storage(profile_.cpms[0]);
    if (e.op != '=' || !mem.valid_index(index))
        return cms(321);
    StoredMessage* m = mem.find(index);
    if (m == nullptr)
        return settings_.empty_read_ok ? Result{Result::ok} : cms(321);
    if (profile_.cmgf == 0) {
        int length = 0;
        const std::string hex = deliver_pdu(m->message, length);
        // Taken before the status changes: the first read of a new message shows 0, the second
        // shows 1. The text form below also builds its header first.
        const int stat = stat_number(m->stat);
        if (m->stat == "REC UNREAD")
            m->stat = "REC READ";
        return Result{Result::ok, "+CMGR: " + std::to_string(stat) + ",," + std::to_string(length) + "\r\n" + hex};
    }
    RenderedText body = render_text(m->message);
    const Incoming& in = m->message;
    std::string head = "+CMGR: \"" + m->stat + "\",\"" + in.from + "\"," + (in.alpha.empty() ? "" : "\"" + in.alpha + "\"") +
                       ",\"" + (in.scts.empty() ? timestamp_now() : in.scts) + "\"";
    if (profile_.csdh == 1)
        head += header_fields(in, body.length);
    if (m->stat == "REC UNREAD")
        m->stat = "REC READ";
    return Result{Result::ok, head + "\r\n" + body.text};
}

Modem::Result Modem::cmd_cmgl(const Element& e)
{
    if (e.op == 't')
        return Result{Result::ok, "+CMGL: (\"REC UNREAD\",\"REC READ\",\"STO UNSENT\",\"STO SENT\",\"ALL\")"};
    Result gate = sms_gate();
    if (gate.kind != Result::ok)
        return gate;
    // Without an argument the unread messages are listed, in PDU mode too.
    std::string stat = "REC UNREAD";
    if (e.op == '=') {
        auto args = split_args(e.args);
        if (profile_.cmgf == 0) {
            auto number = args.size() == 1 ? parse_int(args[0].value) : std::nullopt;
            if (!number || *number > 4)
                return cms(302);
            // The number is the position in the table, so 4 selects "ALL".
            stat = stat_names[*number];
        } else if (args.size() != 1 || !valid_stat(args[0].value)) {
            return cms(302);
        } else {
            stat = args[0].value;
        }
    } else if (e.op != 0) {
        return cms(302);
    }
    std::string info;
    // The pointers lead into the storage itself, so marking a message as read here changes the
    // stored one. The selection was made beforehand and doesn't shrink as statuses change.
    for (StoredMessage* m : storage(profile_.cpms[0]).list(stat)) {
        const Incoming& in = m->message;
        // The break goes between entries only, since format_info adds the one at the end.
        if (!info.empty())
            info += "\r\n";
        if (profile_.cmgf == 0) {
            int length = 0;
            const std::string hex = deliver_pdu(in, length);
            info += "+CMGL: " + std::to_string(m->index) + "," + std::to_string(stat_number(m->stat)) + ",," +
                    std::to_string(length) + "\r\n" + hex;
            if (m->stat == "REC UNREAD")
                m->stat = "REC READ";
            continue;
        }
        RenderedText body = render_text(in);
        info += "+CMGL: " + std::to_string(m->index) + ",\"" + m->stat + "\",\"" + in.from + "\"," +
                (in.alpha.empty() ? "" : "\"" + in.alpha + "\"") + ",\"" + (in.scts.empty() ? timestamp_now() : in.scts) + "\"";
        // A listing adds just the type of address and the length, fewer fields than header_fields
        // gives for "+CMGR" and "+CMT:".
        if (profile_.csdh == 1) {
            int tooa = in.tooa >= 0 ? in.tooa : address_type(in.from);
            info += "," + std::to_string(tooa) + "," + std::to_string(body.length);
        }
        info += "\r\n" + body.text;
        if (m->stat == "REC UNREAD")
            m->stat = "REC READ";
    }
    return Result{Result::ok, info};
}

Modem::Result Modem::cmd_cmgd(const Element& e)
{
    if (e.op == 't')
        return Result{Result::ok, "+CMGD: (1-" + std::to_string(storage(profile_.cpms[0]).capacity()) + "),(0-4)"};
    Result gate = sms_gate();
    if (gate.kind != Result::ok)
        return gate;
    auto args = split_args(e.args);
    if (e.op != '=' || args.empty() || args.size() > 2)
        return cms(302);
    // The index matters only with flag 0. The other flags choose by status, so "+CMGD=1,4" empties
    // the whole storage.
    const int index = parse_int(args[0].value).value_or(0);
    int flag = 0;
    if (args.size() == 2) {
        auto f = parse_int(args[1].value);
        if (!f || *f > 4)
            return cms(302);
        flag = *f;
    }
    Storage& mem = storage(profile_.cpms[0]);
    switch (flag) {
    case 0:
        if (!mem.valid_index(index))
            return cms(321);
        // Deleting an empty place is also OK, as the result of remove is not looked at.
        mem.remove(index);
        break;
    // Each flag takes in the statuses of the one before; unread messages go only with 4.
    case 1: mem.remove_with_status({"REC READ"}); break;
    case 2: mem.remove_with_status({"REC READ", "STO SENT"}); break;
    case 3: mem.remove_with_status({"REC READ", "STO SENT", "STO UNSENT"}); break;
    default: mem.clear(); break;
    }
    return Result{Result::ok};
}

Modem::Result Modem::cmd_cpms(const Element& e)
{
    if (e.op == 't')
        return Result{Result::ok, "+CPMS: (\"SM\",\"ME\"),(\"SM\",\"ME\"),(\"SM\",\"ME\")"};
    Result gate = sms_gate();
    if (gate.kind != Result::ok)
        return gate;
    auto counts = [this](const std::string& name) {
        Storage& s = storage(name);
        return std::to_string(s.used()) + "," + std::to_string(s.capacity());
    };
    if (e.op == '?') {
        // The first storage is the one that "+CMGR", "+CMGL" and "+CMGD" work on, and the third
        // takes received messages.
        std::string info = "+CPMS: ";
        for (int i = 0; i < 3; ++i)
            info += (i ? "," : "") + std::string("\"") + profile_.cpms[i] + "\"," + counts(profile_.cpms[i]);
        return Result{Result::ok, info};
    }
    auto args = split_args(e.args);
    if (e.op != '=' || args.empty() || args.size() > 3)
        return cms(302);
    // Collected in a copy, so a bad name in a later place leaves the three choices as they were.
    // Storages that are not named keep their present choice.
    std::string chosen[3] = {profile_.cpms[0], profile_.cpms[1], profile_.cpms[2]};
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = to_upper(args[i].value);
        if (name != "SM" && name != "ME")
            return cms(302);
        chosen[i] = name;
    }
    std::string info = "+CPMS: ";
    for (int i = 0; i < 3; ++i) {
        profile_.cpms[i] = chosen[i];
        info += (i ? "," : "") + counts(chosen[i]);
    }
    return Result{Result::ok, info};
}

Modem::Result Modem::cmd_cnmi(const Element& e)
{
    if (e.op == '?') {
        std::string info = "+CNMI: ";
        for (int i = 0; i < 5; ++i)
            info += (i ? "," : "") + std::to_string(profile_.cnmi[i]);
        return Result{Result::ok, info};
    }
    if (e.op == 't')
        return Result{Result::ok, "+CNMI: (0-3),(0-3),(0-3),(0-2),(0,1)"};
    auto args = split_args(e.args);
    static const int max[5] = {3, 3, 3, 2, 1};
    if (e.op != '=' || args.empty() || args.size() > 5)
        return cms(302);
    int values[5];
    // Changes go into a copy, so a value out of range further on alters nothing. An empty argument
    // keeps the old value: "2,,0" sets the first and third.
    std::copy(std::begin(profile_.cnmi), std::end(profile_.cnmi), values);
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].value.empty())
            continue;
        auto v = parse_int(args[i].value);
        if (!v || *v > max[i])
            return cms(302);
        values[i] = *v;
    }
    std::copy(values, values + 5, profile_.cnmi);
    // Entering a forwarding mode: the buffered reports follow the OK, or
    // are dropped when <bfr> is 1.
    if (values[0] != 0 && values[4] == 1)
        held_reports_.clear();
    else if (values[0] != 0 && !held_reports_.empty())
        schedule(0, [this, epoch = epoch_] {
            // Text entry may have begun before this timer runs. The reports then stay held, and
            // the end of that dialogue flushes them.
            if (epoch == epoch_ && !link_reserved())
                flush_held_reports();
        });
    return Result{Result::ok};
}

Modem::Result Modem::cmd_csmp(const Element& e)
{
    if (e.op == '?')
        return Result{Result::ok, "+CSMP: " + std::to_string(profile_.csmp[0]) + "," + std::to_string(profile_.csmp[1]) + "," +
                                      std::to_string(profile_.csmp[2]) + "," + std::to_string(profile_.csmp[3])};
    if (e.op == 't')
        return Result{Result::ok};
    auto args = split_args(e.args);
    if (e.op != '=' || args.empty() || args.size() > 4)
        return cms(305);
    int values[4];
    // Uses a copy for the same reason as cmd_cnmi. finish_send reads the four values as fo, vp,
    // pid and dcs, in this order.
    std::copy(std::begin(profile_.csmp), std::end(profile_.csmp), values);
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].value.empty())
            continue;
        auto v = parse_int(args[i].value);
        if (!v || *v > 255)
            return cms(305);
        values[i] = *v;
    }
    std::copy(values, values + 4, profile_.csmp);
    return Result{Result::ok};
}

Modem::Result Modem::cmd_cscs(const Element& e)
{
    static const char* const sets[] = {"GSM", "PCCP437", "HEX", "UCS2", "IRA", "8859-1"};
    if (e.op == '?')
        return Result{Result::ok, "+CSCS: \"" + profile_.cscs + "\""};
    if (e.op == 't')
        return Result{Result::ok, "+CSCS: (\"GSM\",\"PCCP437\",\"HEX\",\"UCS2\",\"IRA\",\"8859-1\")"};
    auto args = split_args(e.args);
    if (e.op != '=' || args.size() != 1)
        return cme(3);
    // Stored in capitals, so "ucs2" is accepted and still matches the exact comparison in
    // hex_charset.
    std::string name = to_upper(args[0].value);
    for (const char* s : sets) {
        if (name == s) {
            profile_.cscs = name;
            return Result{Result::ok};
        }
    }
    return cme(3);
}

Modem::Result Modem::cmd_cnma(const Element& e)
{
    if (e.op == 't')
        return Result{Result::ok};
    if (!ack_pending_ || profile_.csms != 1)
        return cms(340); // no acknowledgement expected
    // After ack_expired has stored the message the flag is already clear, so a late
    // acknowledgement gets the error above.
    ack_pending_ = false;
    // Run from a timer, so that the OK goes out before the next "+CMT:".
    schedule(0, [this] { deliver_next(); });
    return Result{Result::ok};
}

// --- incoming messages ----------------------------------------------------

std::string Modem::timestamp_now() const
{
    // Comes from the system time and not from clock_, so time stamps don't follow the timers'
    // clock.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The zone in quarters of an hour, as the network stamps it.
    int quarters = static_cast<int>(local.tm_gmtoff / 900) % 100;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d,%02d:%02d:%02d%c%02d", local.tm_year % 100, (local.tm_mon + 1) % 100, local.tm_mday % 100,
                  (local.tm_hour) % 100, local.tm_min % 100, local.tm_sec % 100, quarters < 0 ? '-' : '+',
                  quarters < 0 ? -quarters : quarters);
    return buf;
}

Modem::RenderedText Modem::render_text(const Incoming& m) const
{
    RenderedText out;
    // UCS-2 text goes out as hexadecimal whatever "+CSCS" says, and four digits count as one:
    // "00410042" has length 2. For other text the length counts what is sent, so "AB" in the HEX
    // set is "4142" with length 4.
    if (m.dcs == 8) {
        out.text = hex_encode(m.data);
        out.length = static_cast<int>(out.text.size() / 4);
    } else {
        out.text = hex_charset(profile_.cscs) ? hex_encode(m.data) : m.data;
        out.length = static_cast<int>(out.text.size());
    }
    // A length given with the message is reported even if it differs from the text.
    if (m.length >= 0)
        out.length = m.length;
    return out;
}

std::string Modem::header_fields(const Incoming& m, int length) const
{
    // Starts with a comma because it is appended to a finished header. Types below 0 are derived
    // from the number they belong to.
    std::string sca = m.sca.empty() ? settings_.smsc : m.sca;
    int tooa = m.tooa >= 0 ? m.tooa : address_type(m.from);
    int tosca = m.tosca >= 0 ? m.tosca : address_type(sca);
    return "," + std::to_string(tooa) + "," + std::to_string(m.fo) + "," + std::to_string(m.pid) + "," + std::to_string(m.dcs) +
           ",\"" + sca + "\"," + std::to_string(tosca) + "," + std::to_string(length);
}

std::string Modem::cmt_report(const Incoming& m) const
{
    if (profile_.cmgf == 0) {
        int length = 0;
        const std::string hex = deliver_pdu(m, length);
        return format_unsolicited("+CMT: ," + std::to_string(length) + "\r\n" + hex);
    }
    RenderedText body = render_text(m);
    std::string head = "+CMT: \"" + m.from + "\"," + (m.alpha.empty() ? "" : "\"" + m.alpha + "\"") + ",\"" +
                       (m.scts.empty() ? timestamp_now() : m.scts) + "\"";
    if (profile_.csdh == 1)
        head += header_fields(m, body.length);
    // Header and text form one chunk, so a cut can fall in either of them.
    std::string text = head + "\r\n" + body.text;
    return format_unsolicited(text);
}

std::string Modem::deliver(const Incoming& message, long cut, double resume)
{
    // Stamped on arrival, so a message that waits in the queue or a storage keeps the time it came
    // and not the time it is read.
    Incoming m = message;
    if (m.scts.empty())
        m.scts = timestamp_now();
    // In PDU mode a text longer than one SMS arrives as a concatenated
    // message, one part after another, as the network hands it over.
    const auto alphabet = pdu::alphabet_of(m.dcs);
    // A message that already has a user-data header or a length of its own is passed on as it is.
    if (profile_.cmgf == 0 && m.udh.empty() && alphabet && m.length < 0) {
        const std::vector<pdu::Part> parts = pdu::split_for_delivery(m.data, *alphabet, next_concat_ref_);
        if (parts.size() > 1) {
            // Used up only when the text was really split, so that the next long message gets
            // another reference.
            next_concat_ref_ = (next_concat_ref_ + 1) % 256;
            for (const pdu::Part& part : parts) {
                Incoming piece = m;
                piece.udh = part.udh;
                piece.data = part.data;
                network_queue_.push_back(Delivery{piece, cut, resume});
            }
            if (!ready_ || booting_ || ack_pending_)
                return "queued";
            deliver_next();
            return last_route_;
        }
    }
    network_queue_.push_back(Delivery{m, cut, resume});
    // The message is queued already. It goes out when the modem becomes ready, at "+CNMA" or when
    // the acknowledgement times out.
    if (!ready_ || booting_ || ack_pending_)
        return "queued";
    deliver_next();
    return last_route_;
}

void Modem::deliver_next()
{
    // route() may set ack_pending_, so the conditions are tested again before each message; the
    // others keep their order in the queue.
    while (!network_queue_.empty() && ready_ && !booting_ && !ack_pending_) {
        Delivery d = std::move(network_queue_.front());
        network_queue_.pop_front();
        route(d);
    }
}

void Modem::route(const Delivery& d)
{
    int mt = profile_.cnmi[1];
    if (mt == 2) {
        emit_report(cmt_report(d.message), d.cut, d.resume);
        last_route_ = "delivered";
        if (profile_.csms == 1) {
            // No further "+CMT:" until this one is acknowledged.
            ack_pending_ = true;
            // Kept so that ack_expired or restart() can store the message if no "+CNMA" comes.
            ack_delivery_ = d;
            // The number lets an old timer notice that its own message was acknowledged and that a
            // later one is now waiting.
            uint64_t id = ++ack_id_;
            schedule(settings_.ack_timeout, [this, id, epoch = epoch_] {
                if (epoch == epoch_)
                    ack_expired(id);
            });
        }
        return;
    }
    // Indications 0, 1 and 3 keep the message in the storage for received
    // messages.
    int index = storage(profile_.cpms[2]).add(d.message, "REC UNREAD");
    if (index == 0) {
        ++lost_;
        last_route_ = "lost storage full";
        return;
    }
    last_route_ = "stored " + profile_.cpms[2] + " " + std::to_string(index);
    // With 0 the message is stored without a word on the line and is found only by reading or
    // listing.
    if (mt != 0)
        emit_report(format_unsolicited("+CMTI: \"" + profile_.cpms[2] + "\"," + std::to_string(index)), d.cut, d.resume);
}

void Modem::ack_expired(uint64_t id)
{
    if (!ack_pending_ || id != ack_id_)
        return;
    // The network got no acknowledgement: the message ends up stored.
    ack_pending_ = false;
    int index = storage(profile_.cpms[2]).add(ack_delivery_.message, "REC UNREAD");
    if (index == 0)
        ++lost_;
    else
        emit_report(format_unsolicited("+CMTI: \"" + profile_.cpms[2] + "\"," + std::to_string(index)));
    deliver_next();
}

int Modem::store(const Incoming& message, const std::string& memory, const std::string& stat, bool notify)
{
    // Goes past the network queue and the routing by "+CNMI", so it works in every state. An
    // unknown storage name gives 0, as a full storage does.
    std::string name = memory.empty() ? profile_.cpms[2] : to_upper(memory);
    if (name != "SM" && name != "ME")
        return 0;
    Incoming m = message;
    if (m.scts.empty())
        m.scts = timestamp_now();
    int index = storage(name).add(m, stat.empty() ? "REC UNREAD" : stat);
    if (index != 0 && notify)
        emit_report(format_unsolicited("+CMTI: \"" + name + "\"," + std::to_string(index)));
    return index;
}

// --- restarts and SIM reports --------------------------------------------

void Modem::restart()
{
    // From here on the old session's timers for sends, cut output and acknowledgements find
    // another epoch and do nothing. The storages and the network queue are kept, so waiting
    // messages are delivered after the boot.
    ++epoch_;
    ++restarts_;
    booting_ = true;
    ready_ = false;
    state_ = State::command;
    input_.clear();
    line_.clear();
    line_overflow_ = false;
    held_reports_.clear();
    cmgs_injection_.reset();
    if (ack_pending_) {
        // Not acknowledged before the restart: kept, found by the next listing.
        ack_pending_ = false;
        // Uses the storage chosen before the restart, as the saved profile returns only with the
        // boot timer.
        if (storage(profile_.cpms[2]).add(ack_delivery_.message, "REC UNREAD") == 0)
            ++lost_;
    }
    uint64_t epoch = epoch_;
    schedule(settings_.boot_delay, [this, epoch] {
        if (epoch != epoch_)
            return;
        // The modem hears input again, with the saved profile in force; settings changed since the
        // last "&W" are gone.
        booting_ = false;
        profile_ = saved_;
    });
    // The larger delay keeps this from running before the boot timer, and at equal times the lower
    // id goes first. With a boot delay of 5 and a ready delay of 2 both wait for 5, and the
    // profile is back before messages are delivered.
    schedule(std::max(settings_.ready_delay, settings_.boot_delay), [this, epoch] {
        if (epoch != epoch_ || !sim_present_)
            return;
        booting_ = false;
        ready_ = true;
        if (wind_mask_ & 8)
            emit(format_unsolicited("+WIND: 4"));
        deliver_next();
    });
}

void Modem::report_wind(int n)
{
    // 0 takes the SIM out, 1 puts it in but not ready, and 4 makes the modem ready. Other numbers
    // change no state and are just reported. The mask set by "+WIND" is not asked here.
    if (n == 0) {
        sim_present_ = false;
        ready_ = false;
    } else if (n == 1) {
        sim_present_ = true;
        ready_ = false;
    } else if (n == 4) {
        sim_present_ = true;
        ready_ = true;
    }
    emit(format_unsolicited("+WIND: " + std::to_string(n)));
    // After the report, so that the messages that were waiting follow it on the line.
    if (ready_)
        deliver_next();
}

std::string Modem::status() const
{
    auto join = [](const int* v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += (i ? "," : "") + std::to_string(v[i]);
        return s;
    };
    const char* state = state_ == State::command ? "command" : state_ == State::text_entry ? "text" : "network";
    std::string s;
    // Booting is shown in place of the state, because restart() has already set that back to
    // command.
    s += "state=" + std::string(booting_ ? "booting" : state) + "\n";
    s += "sim=" + std::to_string(sim_present_) + "\n";
    s += "ready=" + std::to_string(ready_) + "\n";
    s += "echo=" + std::to_string(profile_.echo) + "\n";
    s += "verbose=" + std::to_string(profile_.verbose) + "\n";
    s += "cmee=" + std::to_string(profile_.cmee) + "\n";
    s += "cmgf=" + std::to_string(profile_.cmgf) + "\n";
    s += "csdh=" + std::to_string(profile_.csdh) + "\n";
    s += "csms=" + std::to_string(profile_.csms) + "\n";
    s += "cnmi=" + join(profile_.cnmi, 5) + "\n";
    s += "csmp=" + join(profile_.csmp, 4) + "\n";
    s += "cscs=" + profile_.cscs + "\n";
    s += "cpms=" + profile_.cpms[0] + "," + profile_.cpms[1] + "," + profile_.cpms[2] + "\n";
    // Shown beside the current choice, as these are the storages a restart brings back.
    s += "saved_cpms=" + saved_.cpms[0] + "," + saved_.cpms[1] + "," + saved_.cpms[2] + "\n";
    s += "wind=" + std::to_string(wind_mask_) + "\n";
    s += "signal=" + std::to_string(settings_.rssi) + "," + std::to_string(settings_.ber) + "\n";
    s += "sm=" + std::to_string(sm_.used()) + "/" + std::to_string(sm_.capacity()) + "\n";
    s += "me=" + std::to_string(me_.used()) + "/" + std::to_string(me_.capacity()) + "\n";
    s += "ack_pending=" + std::to_string(ack_pending_) + "\n";
    s += "queued=" + std::to_string(network_queue_.size()) + "\n";
    s += "lost=" + std::to_string(lost_) + "\n";
    s += "sent=" + std::to_string(sent_.size()) + "\n";
    s += "cancelled=" + std::to_string(cancelled_) + "\n";
    s += "commands=" + std::to_string(log_.size()) + "\n";
    s += "restarts=" + std::to_string(restarts_) + "\n";
    s += "injections=" + std::to_string(injections_.size());
    return s;
}

} // namespace modemsim
