// Control commands of the modem simulator: what a test or a person asks of
// the modem and of the network behind it.
#include "control.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include "text_codec.h"

namespace modemsim {

namespace {

// Turns one request datagram into calls on the modem and one reply string that starts with OK or
// ERROR. handle_control strips the line end, splits the request into words and runs a chain of
// comparisons on the first one; deliver, store, fail and set have parsers of their own. Arguments
// are checked before the modem is touched, so a refused command changes nothing. Values are
// unescaped only after the line has been split at spaces, which lets an escape carry a space or a
// line end into a value. The functions here keep no state between requests: settings, storages and
// logs belong to the Modem, and listings are rebuilt each time and cut to one datagram by page.
const char help_text[] =
    "commands (one per datagram; bytes in values take \\r \\n \\t \\\\ \\0 \\e \\z \\xHH):\n"
    "  help | ping | status\n"
    "  deliver [from=N] [alpha=A] [date=yy/MM/dd,hh:mm:ss+zz] [dcs=D] [fo=F] [pid=P]\n"
    "          [tooa=T] [sca=S] [tosca=T] [len=L] [cut=BYTES] [resume=SECONDS]\n"
    "          text=TEXT | hex=HEX | ucs2=UTF8TEXT\n"
    "      an SMS from the network, routed as +CNMI says (+CMT: or stored with +CMTI:);\n"
    "      text= is the characters as the modem sends them, hex= the octets (dcs=8:\n"
    "      UCS-2), ucs2= UTF-8 text sent as UCS-2 (dcs=8); the rest of the line is the text\n"
    "  store [mem=SM|ME] [stat=unread|read|unsent|sent] [notify=0|1] ... text=|hex=|ucs2=\n"
    "      put an SMS into a storage (default the received-message storage) and\n"
    "      announce it with +CMTI: unless notify=0\n"
    "  messages [SM|ME] [START]  list the storages, or one\n"
    "  erase [SM|ME]             empty a storage (both without an argument)\n"
    "  wind N                    send +WIND: N (0 SIM removed, 1 SIM inserted, 4 ready)\n"
    "  reset                     restart the modem as AT+CFUN does\n"
    "  signal RSSI [BER]         what AT+CSQ answers\n"
    "  fail N [cmd=PREFIX] [stage=prompt|text] ANSWER\n"
    "      answer the next N command lines (starting with PREFIX) with ANSWER:\n"
    "      ERROR, silence, a number (+CMS ERROR: number) or any final line;\n"
    "      for AT+CMGS the answer comes after the text unless stage=prompt\n"
    "  fail clear\n"
    "  cut BYTES [resume=SECONDS]  cut the next response or report after BYTES;\n"
    "      the rest follows after SECONDS, or never\n"
    "  raw TEXT                  send bytes to the line as they are\n"
    "  garbage N [seed=S]        send N random bytes (NUL and control bytes included)\n"
    "  reject PREFIX | reject clear   command lines answered ERROR\n"
    "  set KEY VALUE             boot_delay ready_delay send_delay ack_timeout\n"
    "      loopback_delay (seconds), own_number, smsc, empty_read (error|ok),\n"
    "      sm_size, me_size, echo (0|1, also saved), storage (SM|ME, also saved),\n"
    "      cfun_restart (1: AT+CFUN=1 restarts the modem, as ours does; 0: it only answers),\n"
    "      unknown (ok: commands it does not model are taken as done; error: refused)\n"
    "  sent [START] | sent clear     messages the network received, in order\n"
    "  texts [START]                 the same as texts, concatenated parts joined\n"
    "  log [START] | log clear       command lines the modem received, in order\n";

// Holds copies, so it stays valid after the request buffer is reused. The command itself is
// words[0]; `rest` is empty when nothing follows it.
struct Words {
    std::vector<std::string> words;
    std::string rest; // text after the first word, as it stands
};

// Splits at runs of spaces only; a tab stays inside its word. "set smsc  a b" gives the words set,
// smsc, a, b and the rest "smsc  a b", with the double space kept.
Words split_words(std::string_view line)
{
    Words w;
    size_t p = 0;
    while (p < line.size()) {
        while (p < line.size() && line[p] == ' ')
            ++p;
        if (p >= line.size())
            break;
        size_t e = line.find(' ', p);
        if (e == std::string_view::npos)
            e = line.size();
        // One word stored so far means p is at the start of the second, so the rest is taken here
        // once, before that word is added. It runs to the end of the line, trailing spaces
        // included.
        if (w.words.size() == 1)
            w.rest = std::string(line.substr(p));
        w.words.emplace_back(line.substr(p, e - p));
        p = e;
    }
    return w;
}

// Accepts a decimal number only if nothing follows it: "12" gives 12, while "12a" and "" give no
// value. A number too large for long comes back as strtol's limit, so a caller with a smaller
// range has to check it.
std::optional<long> to_long(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0')
        return std::nullopt;
    return v;
}

// Works as to_long does, and refuses negative numbers too. That leaves -1 free for callers to mean
// that no time was given.
std::optional<double> to_double(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (*end != '\0' || v < 0)
        return std::nullopt;
    return v;
}

// The key=value arguments of deliver and store; the text is the rest of the line.
struct MessageArgs {
    Incoming message;
    // -1 stands for no cut. The parser takes only 0 and up, so a given value can't be mistaken for
    // it; the same holds for `resume`.
    long cut = -1;
    double resume = -1;
    // Upper-cased but not checked against the known storages here. Left empty when mem= is absent;
    // help gives the received-message storage as the default.
    std::string memory;
    std::string stat;
    bool notify = true;
    bool has_text = false;
    // Empty means the arguments were good; callers must look at it before they use the other
    // fields.
    std::string error;
};

// Reads key=value pairs from left to right until text=, hex= or ucs2=, which takes all that
// remains and ends the parse. Options must therefore come first: in "text=hi dcs=8" the text is
// "hi dcs=8" and dcs keeps its default. Parsing stops at the first error.
MessageArgs parse_message_args(std::string_view args)
{
    MessageArgs out;
    Incoming& m = out.message;
    m.from = "+15550001111";
    size_t p = 0;
    while (p < args.size()) {
        while (p < args.size() && args[p] == ' ')
            ++p;
        if (p >= args.size())
            break;
        size_t eq = args.find('=', p);
        size_t sp = args.find(' ', p);
        // A space before the next '=' means the word at p has no '=' of its own. In "foo text=x"
        // the space is at 3 and the '=' at 8, so the error names 'foo' instead of taking "foo
        // text" as a key.
        if (eq == std::string_view::npos || (sp != std::string_view::npos && sp < eq)) {
            out.error = "expected key=value at '" + std::string(args.substr(p, sp == std::string_view::npos ? sp : sp - p)) + "'";
            return out;
        }
        std::string key(args.substr(p, eq - p));
        if (key == "text" || key == "hex" || key == "ucs2") {
            // Uses the remainder from the '=' on, not up to the next space, so the text may hold
            // spaces and further '=' signs. An empty text is accepted.
            std::string value = unescape_bytes(args.substr(eq + 1));
            if (key == "text") {
                // Depends on a dcs= already read, one more reason why it has to stand before
                // text=.
                m.data = m.dcs == 8 ? utf8_to_ucs2(value) : value;
            } else if (key == "ucs2") {
                m.data = utf8_to_ucs2(value);
                // Overrides an earlier dcs=, so that the coding matches the UCS-2 data just made.
                m.dcs = 8;
            } else {
                auto octets = hex_decode(value);
                if (!octets) {
                    out.error = "hex= needs pairs of hexadecimal digits";
                    return out;
                }
                m.data = *octets;
            }
            out.has_text = true;
            return out;
        }
        size_t end = sp == std::string_view::npos ? args.size() : sp;
        // The end was found on the raw line, before unescaping, so "alpha=A\x20B" is one value
        // with a space in it.
        std::string value = unescape_bytes(args.substr(eq + 1, end - eq - 1));
        p = end;
        // For fields of one octet, 0 to 255. On a bad value it leaves the field alone and sets
        // out.error, which is tested once after the chain of keys.
        auto number = [&](int& field) {
            auto v = to_long(value);
            if (!v || *v < 0 || *v > 255)
                out.error = key + " needs a number from 0 to 255";
            else
                field = static_cast<int>(*v);
        };
        if (key == "from")
            m.from = value;
        else if (key == "alpha")
            m.alpha = value;
        else if (key == "date")
            m.scts = value;
        else if (key == "dcs")
            number(m.dcs);
        else if (key == "fo")
            number(m.fo);
        else if (key == "pid")
            number(m.pid);
        else if (key == "tooa")
            number(m.tooa);
        else if (key == "sca")
            m.sca = value;
        else if (key == "tosca")
            number(m.tosca);
        else if (key == "len") {
            auto v = to_long(value);
            if (!v || *v < 0 || *v > 99999)
                out.error = "len needs a number";
            else
                m.length = static_cast<int>(*v);
        } else if (key == "cut") {
            auto v = to_long(value);
            if (!v || *v < 0)
                out.error = "cut needs a byte count";
            else
                out.cut = *v;
        } else if (key == "resume") {
            auto v = to_double(value);
            if (!v)
                out.error = "resume needs seconds";
            else
                out.resume = *v;
        } else if (key == "mem")
            out.memory = to_upper(value);
        else if (key == "stat") {
            // Builds the status names of SMS text mode: "unread" becomes "REC UNREAD" and "sent"
            // becomes "STO SENT". Without stat= the string stays empty.
            if (value == "unread" || value == "read")
                out.stat = "REC " + to_upper(value);
            else if (value == "unsent" || value == "sent")
                out.stat = "STO " + to_upper(value);
            else
                out.error = "stat is unread, read, unsent or sent";
        }
        else if (key == "notify")
            out.notify = value != "0";
        else
            out.error = "unknown key '" + key + "'";
        // The one exit for errors from the branches above, so a later good key can't hide an
        // earlier bad one.
        if (!out.error.empty())
            return out;
    }
    // Reached only when the arguments ran out before a text key returned from the loop, which
    // includes a command with no arguments at all.
    out.error = "the message needs text=, hex= or ucs2=";
    return out;
}

// One page of `lines` from `start`, as much as fits a reply.
std::string page(const std::vector<std::string>& lines, size_t start)
{
    std::string body;
    size_t i = start;
    for (; i < lines.size(); ++i) {
        // 64 bytes are kept back for the header line, so the lines may take 59936 of the 60000.
        // The 1 is the newline put before each line. Whole lines are dropped, never parts of one,
        // so a client can go on from start + count.
        if (body.size() + lines[i].size() + 1 > max_control_reply - 64)
            break;
        body += "\n" + lines[i];
    }
    size_t count = i > start ? i - start : 0;
    return "OK total=" + std::to_string(lines.size()) + " start=" + std::to_string(start) + " count=" + std::to_string(count) + body;
}

// Fields are separated by tabs and records by newlines, which is why the number and the text go
// through escape_bytes. The fields from srr= on appear only for messages that have a PDU, and
// part= and ref= only when concat_ref is not negative.
std::string sent_line(const SentMessage& m)
{
    return "seq=" + std::to_string(m.seq) + "\tto=" + escape_bytes(m.number) + "\ttoda=" + std::to_string(m.toda) +
           "\tcharset=" + m.charset + "\tfo=" + std::to_string(m.fo) + "\tvp=" + std::to_string(m.vp) +
           "\tpid=" + std::to_string(m.pid) + "\tdcs=" + std::to_string(m.dcs) + "\tmr=" + std::to_string(m.mr) +
           "\ttext=" + escape_bytes(m.text) +
           (m.pdu.empty() ? std::string()
                          : "\tsrr=" + std::to_string(m.status_report) +
                                (m.concat_ref < 0 ? std::string()
                                                  : "\tpart=" + std::to_string(m.concat_seq) + "/" +
                                                        std::to_string(m.concat_total) +
                                                        "\tref=" + std::to_string(m.concat_ref)) +
                                "\tpdu=" + m.pdu);
}

// The messages the network received, each as its text: the parts of a
// concatenated message (PDU mode) joined once all of them are there, in the
// order of their part numbers; a message still missing parts says so.
std::vector<std::string> text_lines(const std::vector<SentMessage>& sent)
{
    // A message that is not concatenated is held as ref -1 with a total of 1, so it prints as
    // parts=1/1. The map keeps the parts sorted by number, whatever order they came in.
    struct Joined {
        std::string to;
        int ref = -1, total = 0, first_seq = 0;
        std::map<int, std::string> parts;
    };
    std::vector<Joined> messages;
    for (const SentMessage& m : sent) {
        Joined* into = nullptr;
        // A part joins a message with the same reference, recipient and total that is still
        // incomplete and lacks this part number. If reference 7 of 2 parts is complete and another
        // part 1 with reference 7 arrives, it starts a new message instead of overwriting the old
        // one. There is no break, so the latest match wins.
        if (m.concat_ref >= 0)
            for (Joined& j : messages)
                if (j.ref == m.concat_ref && j.to == m.number && j.total == m.concat_total &&
                    j.parts.count(m.concat_seq) == 0 && static_cast<int>(j.parts.size()) < j.total)
                    into = &j;
        if (into == nullptr) {
            messages.push_back(Joined{m.number, m.concat_ref, m.concat_ref < 0 ? 1 : m.concat_total, m.seq, {}});
            // Taken after push_back, which may move the elements; the pointer is never kept beyond
            // this pass of the loop.
            into = &messages.back();
        }
        into->parts[m.concat_ref < 0 ? 1 : m.concat_seq] = m.text;
    }
    std::vector<std::string> lines;
    for (const Joined& j : messages) {
        std::string text;
        for (const auto& [seq, part] : j.parts)
            text += part;
        lines.push_back("seq=" + std::to_string(j.first_seq) + "\tto=" + escape_bytes(j.to) + "\tparts=" +
                        std::to_string(j.parts.size()) + "/" + std::to_string(j.total) + "\ttext=" + escape_bytes(text));
    }
    return lines;
}

std::string stored_line(const StoredMessage& s, const std::string& memory)
{
    const Incoming& m = s.message;
    return "mem=" + memory + "\tindex=" + std::to_string(s.index) + "\tstat=" + s.stat + "\tfrom=" + escape_bytes(m.from) +
           "\tdate=" + escape_bytes(m.scts) + "\tdcs=" + std::to_string(m.dcs) + "\ttext=" + escape_bytes(m.data);
}

// A missing, malformed or negative start counts as 0, so a listing then begins at its first line
// rather than failing.
size_t start_arg(const Words& w)
{
    if (w.words.size() < 2)
        return 0;
    auto v = to_long(w.words[1]);
    return v && *v > 0 ? static_cast<size_t>(*v) : 0;
}

// Reads the count, then options up to the first word that is not one; the words from there on are
// the answer. "fail 2 cmd=AT+CMGS stage=prompt 500" makes an injection with count 2, prefix
// AT+CMGS, at_prompt set and the answer "+CMS ERROR: 500".
std::string handle_fail(Modem& modem, const Words& w)
{
    if (w.words.size() == 2 && w.words[1] == "clear") {
        modem.clear_injections();
        return "OK";
    }
    if (w.words.size() < 3)
        return "ERROR usage: fail N [cmd=PREFIX] [stage=prompt|text] ANSWER";
    auto count = to_long(w.words[1]);
    if (!count || *count < 1)
        return "ERROR fail needs a count of at least 1";
    Injection injection;
    injection.count = static_cast<int>(*count);
    size_t i = 2;
    for (; i < w.words.size(); ++i) {
        const std::string& word = w.words[i];
        if (starts_with_nocase(word, "cmd="))
            injection.command_prefix = unescape_bytes(word.substr(4));
        else if (word == "stage=prompt")
            injection.at_prompt = true;
        else if (word == "stage=text")
            injection.at_prompt = false;
        else
            break;
    }
    std::string answer;
    // Joined from the split words, so a run of spaces inside the answer shrinks to one; an escape
    // keeps more. No words left, as when only options were given, is an error.
    for (size_t k = i; k < w.words.size(); ++k)
        answer += (k > i ? " " : "") + w.words[k];
    if (answer.empty())
        return "ERROR fail needs an answer";
    // Order matters: the word silence first, then a bare number, and anything else is a literal
    // final line. Only the literal is unescaped.
    if (answer == "silence") {
        injection.silence = true;
    } else if (auto code = to_long(answer)) {
        injection.answer = "+CMS ERROR: " + std::to_string(*code);
    } else {
        injection.answer = unescape_bytes(answer);
    }
    modem.inject(injection);
    return "OK";
}

std::string handle_set(Modem& modem, const Words& w)
{
    if (w.words.size() < 3)
        return "ERROR usage: set KEY VALUE";
    // The value is the rest of the line after the key, spaces included.
    const std::string& key = w.words[1];
    // w.rest begins with the key itself, so cutting off key.size() characters leaves the spaces
    // and the value. The check for three words above guarantees that a non-space follows, so the
    // search in the next line always finds one.
    const std::string after_key = w.rest.substr(key.size());
    std::string value = unescape_bytes(after_key.substr(after_key.find_first_not_of(' ')));
    // A reference to the modem's own settings: assignments below act on the running modem without
    // a further step.
    Settings& s = modem.settings();
    // Stores the number only if it parses, so a bad value leaves the old delay in force.
    auto seconds = [&](double& field) {
        auto v = to_double(value);
        if (!v)
            return std::string("ERROR ") + key + " needs seconds";
        field = *v;
        return std::string("OK");
    };
    auto size = [&](Storage& storage) {
        auto v = to_long(value);
        if (!v || *v < 1 || *v > 999)
            return std::string("ERROR ") + key + " needs a size from 1 to 999";
        storage.set_capacity(static_cast<int>(*v));
        return std::string("OK");
    };
    if (key == "boot_delay")
        return seconds(s.boot_delay);
    if (key == "ready_delay")
        return seconds(s.ready_delay);
    if (key == "send_delay")
        return seconds(s.send_delay);
    if (key == "ack_timeout")
        return seconds(s.ack_timeout);
    if (key == "loopback_delay")
        return seconds(s.loopback_delay);
    if (key == "own_number") {
        // "-" clears the number, because the command needs a value and an empty one can't be typed
        // as a word.
        s.own_number = value == "-" ? "" : value;
        return "OK";
    }
    if (key == "smsc") {
        s.smsc = value;
        return "OK";
    }
    if (key == "empty_read") {
        if (value != "ok" && value != "error")
            return "ERROR empty_read is ok or error";
        s.empty_read_ok = value == "ok";
        return "OK";
    }
    if (key == "sm_size")
        return size(modem.storage("SM"));
    if (key == "me_size")
        return size(modem.storage("ME"));
    if (key == "unknown") {
        if (value != "ok" && value != "error")
            return "ERROR unknown is ok or error";
        s.unknown_ok = value == "ok";
        return "OK";
    }
    if (key == "cfun_restart") {
        if (value != "0" && value != "1")
            return "ERROR cfun_restart is 0 or 1";
        s.cfun_restarts = value == "1";
        return "OK";
    }
    if (key == "echo") {
        if (value != "0" && value != "1")
            return "ERROR echo is 0 or 1";
        // Sets the active and the saved profile together, so the two agree on the echo. The
        // storage setting does the same for its three cpms entries.
        modem.profile().echo = modem.saved_profile().echo = value == "1";
        return "OK";
    }
    if (key == "storage") {
        std::string name = to_upper(value);
        if (name != "SM" && name != "ME")
            return "ERROR storage is SM or ME";
        for (int i = 0; i < 3; ++i)
            modem.profile().cpms[i] = modem.saved_profile().cpms[i] = name;
        return "OK";
    }
    return "ERROR unknown setting '" + key + "'";
}

} // namespace

const char* control_help() { return help_text; }

std::string handle_control(Modem& modem, std::string_view request)
{
    // Lets a command typed or piped with a line end match. Escaped ones such as \r at the end of a
    // raw text survive, since they are still a backslash and a letter at this point.
    while (!request.empty() && (request.back() == '\n' || request.back() == '\r'))
        request.remove_suffix(1);
    Words w = split_words(request);
    if (w.words.empty())
        return "ERROR empty command";
    const std::string& cmd = w.words[0];

    if (cmd == "help")
        return std::string("OK\n") + help_text;
    if (cmd == "ping")
        return "OK";
    if (cmd == "status")
        return "OK\n" + modem.status();
    if (cmd == "deliver" || cmd == "store") {
        // Both commands share one parser, and each ignores the keys meant for the other: deliver
        // doesn't use mem, stat or notify, and store doesn't use cut or resume.
        MessageArgs a = parse_message_args(w.rest);
        if (!a.error.empty())
            return "ERROR " + a.error;
        if (cmd == "deliver")
            return "OK " + modem.deliver(a.message, a.cut, a.resume);
        int index = modem.store(a.message, a.memory, a.stat, a.notify);
        // Index 0 is how store reports failure, so it is never shown as a message's place.
        if (index == 0)
            return "ERROR storage full or unknown";
        return "OK index=" + std::to_string(index);
    }
    if (cmd == "messages") {
        // "messages [SM|ME] [START]": a number alone is the start.
        const bool named = w.words.size() > 1 && !to_long(w.words[1]);
        std::vector<std::string> lines;
        // SM comes before ME, and START counts through the combined listing: with 10 messages in
        // SM, start 12 is the third one of ME.
        for (const char* name : {"SM", "ME"}) {
            if (named && to_upper(w.words[1]) != name)
                continue;
            for (StoredMessage* s : modem.storage(name).list("ALL"))
                lines.push_back(stored_line(*s, name));
        }
        Words start = w;
        // Removes the storage name so that START moves to words[1], where start_arg looks.
        // "messages ME 20" becomes "messages 20" for that call.
        if (named)
            start.words.erase(start.words.begin() + 1);
        return page(lines, start_arg(start));
    }
    if (cmd == "erase") {
        for (const char* name : {"SM", "ME"})
            if (w.words.size() < 2 || to_upper(w.words[1]) == name)
                modem.storage(name).clear();
        return "OK";
    }
    if (cmd == "wind") {
        auto n = w.words.size() == 2 ? to_long(w.words[1]) : std::nullopt;
        if (!n || *n < 0 || *n > 99)
            return "ERROR usage: wind N";
        modem.report_wind(static_cast<int>(*n));
        return "OK";
    }
    if (cmd == "reset") {
        modem.restart();
        return "OK";
    }
    if (cmd == "signal") {
        auto rssi = w.words.size() >= 2 ? to_long(w.words[1]) : std::nullopt;
        // Without a second number the current error rate is kept. A malformed one gives no value
        // and is refused, and both numbers are checked before either is stored.
        auto ber = w.words.size() >= 3 ? to_long(w.words[2]) : std::optional<long>(modem.settings().ber);
        if (!rssi || !ber || *rssi < 0 || *rssi > 99 || *ber < 0 || *ber > 99)
            return "ERROR usage: signal RSSI [BER]";
        modem.settings().rssi = static_cast<int>(*rssi);
        modem.settings().ber = static_cast<int>(*ber);
        return "OK";
    }
    if (cmd == "fail")
        return handle_fail(modem, w);
    if (cmd == "cut") {
        auto bytes = w.words.size() >= 2 ? to_long(w.words[1]) : std::nullopt;
        // -1 means that the rest never follows, as in MessageArgs; a given time is 0 or more.
        double resume = -1;
        if (w.words.size() >= 3) {
            auto r = starts_with_nocase(w.words[2], "resume=") ? to_double(w.words[2].substr(7)) : std::nullopt;
            if (!r)
                return "ERROR usage: cut BYTES [resume=SECONDS]";
            resume = *r;
        }
        if (!bytes || *bytes < 0)
            return "ERROR usage: cut BYTES [resume=SECONDS]";
        modem.arm_cut(*bytes, resume);
        return "OK";
    }
    if (cmd == "raw") {
        if (w.rest.empty())
            return "ERROR usage: raw TEXT";
        // Sends w.rest rather than the joined words, so spacing inside the text reaches the line
        // unchanged.
        modem.send_raw(unescape_bytes(w.rest));
        return "OK";
    }
    if (cmd == "garbage") {
        auto n = w.words.size() >= 2 ? to_long(w.words[1]) : std::nullopt;
        if (!n || *n < 1 || *n > 65536)
            return "ERROR usage: garbage N [seed=S] (N up to 65536)";
        // A fixed default seed makes the same N give the same bytes on each run, so a failing case
        // can be repeated.
        unsigned long seed = 12345;
        if (w.words.size() >= 3 && starts_with_nocase(w.words[2], "seed=")) {
            auto s = to_long(w.words[2].substr(5));
            if (!s)
                return "ERROR seed needs a number";
            seed = static_cast<unsigned long>(*s);
        }
        std::string bytes;
        for (long i = 0; i < *n; ++i) {
            // A linear congruential generator; unsigned overflow wraps and is intended. Bits 16 to
            // 23 are used because the lowest bits of such a generator repeat after very few steps.
            // They depend only on the low 24 bits of the seed, so the width of long doesn't change
            // the output. With seed=1 the first state is 1103527590 and the first byte 0xC6.
            seed = seed * 1103515245UL + 12345UL;
            bytes += static_cast<char>((seed >> 16) & 0xff);
        }
        modem.send_raw(bytes);
        return "OK";
    }
    if (cmd == "reject") {
        if (w.words.size() < 2)
            return "ERROR usage: reject PREFIX | reject clear";
        // Empties the whole list, including prefixes given with --error-cmd at start. Other calls
        // add to it, with the prefix taken from w.rest so that it may contain spaces.
        if (w.words[1] == "clear")
            modem.settings().rejected.clear();
        else
            modem.settings().rejected.push_back(unescape_bytes(w.rest));
        return "OK";
    }
    if (cmd == "set")
        return handle_set(modem, w);
    if (cmd == "sent") {
        if (w.words.size() == 2 && w.words[1] == "clear") {
            modem.clear_sent();
            return "OK";
        }
        std::vector<std::string> lines;
        for (const SentMessage& m : modem.sent())
            lines.push_back(sent_line(m));
        return page(lines, start_arg(w));
    }
    if (cmd == "texts") {
        // START counts joined messages here, not parts, so it is not interchangeable with a START
        // for "sent".
        return page(text_lines(modem.sent()), start_arg(w));
    }
    if (cmd == "log") {
        if (w.words.size() == 2 && w.words[1] == "clear") {
            modem.clear_log();
            return "OK";
        }
        std::vector<std::string> lines;
        for (const std::string& l : modem.command_log())
            lines.push_back(escape_bytes(l));
        return page(lines, start_arg(w));
    }
    return "ERROR unknown command '" + escape_bytes(cmd) + "' (try help)";
}

} // namespace modemsim
