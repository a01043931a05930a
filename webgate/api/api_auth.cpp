// Basic credentials and the cache of successful checks.
#include "api_auth.h"

#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace webgate {

namespace {

// Takes the user name and password out of an Authorization header, and checks such a pair against
// the account files while remembering successes. A check first compares the files' current stamp
// with the last one seen and empties the cache if they differ, then drops expired entries, then
// looks for the pair's key; check_login runs only on a miss. Entries, stamp and hash key are
// function-local statics, so they last from request to request. A failed login is not remembered
// and costs a full check each time.
constexpr std::size_t kCacheEntries = 64;
constexpr std::time_t kCacheSeconds = 60;

struct CachedLogin {
    std::string key;
    Account account;
    // The entry is dropped once the clock reaches this second: stored at 1000, it goes at 1060.
    std::time_t until = 0;
};

std::vector<CachedLogin>& cache()
{
    static std::vector<CachedLogin> entries;
    return entries;
}

// The modification times of both account files, so a changed password or a
// removed user is seen at the next request.
std::string accounts_stamp()
{
    std::string stamp;
    for (const char* path : {kAdminAccountFile, kSmsUserFile}) {
        // Inode and size are joined to the times, so a file swapped for another with the same time
        // still changes the stamp. A file that cannot be read here counts as "-;", so its coming
        // or going shows too.
        struct stat st {};
        if (::stat(path, &st) == 0)
            stamp += std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "." +
                     std::to_string(st.st_ino) + "." + std::to_string(st.st_size) + ";";
        else
            stamp += "-;";
    }
    return stamp;
}

// The cache's secret key, made once per process.
struct CacheKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
    bool valid = false;
};

const CacheKey& cache_secret()
{
    static const CacheKey key = [] {
        CacheKey k;
        std::uint64_t random[2] = {};
        // Without randomness no tag can be trusted: the cache stays unused.
        k.valid = ::getrandom(random, sizeof random, 0) == static_cast<ssize_t>(sizeof random);
        k.k0 = random[0];
        k.k1 = random[1];
        return k;
    }();
    return key;
}

std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// SipHash-2-4: a keyed hash that nobody without the key can forge or
// invert, and fast enough to run on every call.
std::uint64_t siphash(const CacheKey& key, std::string_view data)
{
    std::uint64_t v0 = 0x736f6d6570736575ULL ^ key.k0;
    std::uint64_t v1 = 0x646f72616e646f6dULL ^ key.k1;
    std::uint64_t v2 = 0x6c7967656e657261ULL ^ key.k0;
    std::uint64_t v3 = 0x7465646279746573ULL ^ key.k1;
    auto round = [&] {
        v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
        v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
        v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
        v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
    };
    const std::size_t whole = data.size() / 8 * 8;
    // Builds the word from its lowest byte up, whatever the byte order of the machine.
    auto word_at = [&](std::size_t at, std::size_t count) {
        std::uint64_t m = 0;
        for (std::size_t i = 0; i < count; ++i)
            m |= static_cast<std::uint64_t>(static_cast<unsigned char>(data[at + i])) << (8 * i);
        return m;
    };
    for (std::size_t at = 0; at < whole; at += 8) {
        const std::uint64_t m = word_at(at, 8);
        v3 ^= m;
        round(), round();
        v0 ^= m;
    }
    // The last word holds the up to seven bytes left over, with the length modulo 256 in its top
    // byte. For 13 bytes, whole is 8, five bytes remain and the top byte is 13.
    const std::uint64_t last = word_at(whole, data.size() - whole) | (static_cast<std::uint64_t>(data.size()) << 56);
    v3 ^= last;
    round(), round();
    v0 ^= last;
    v2 ^= 0xff;
    round(), round(), round(), round();
    return v0 ^ v1 ^ v2 ^ v3;
}

std::string cache_key(std::string_view user, std::string_view password)
{
    const CacheKey& key = cache_secret();
    // An empty key tells authenticate to neither search nor fill the cache.
    if (!key.valid)
        return {};
    std::string phrase(user);
    // The zero byte marks where the name ends; without it "ab" with "c" and "a" with "bc" would
    // hash alike.
    phrase.push_back('\0');
    phrase.append(password);
    return std::string(user) + '\0' + std::to_string(siphash(key, phrase));
}

int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

std::optional<std::string> base64_decode(std::string_view text)
{
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        const int v = base64_value(c);
        if (v < 0)
            return std::nullopt;
        // Bits already written out stay above the low `count` bits until they shift off the top;
        // the mask below ignores them. "TWE=" gives 18 bits: "Ma" and two bits that are dropped.
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

} // namespace

std::optional<BasicCredentials> parse_basic_authorization(std::string_view header)
{
    while (!header.empty() && header.front() == ' ')
        header.remove_prefix(1);
    // The space belongs to the scheme, so "Basic" alone is refused.
    constexpr std::string_view kScheme = "basic ";
    if (header.size() < kScheme.size())
        return std::nullopt;
    for (std::size_t i = 0; i < kScheme.size(); ++i)
        if (static_cast<char>(std::tolower(static_cast<unsigned char>(header[i]))) != kScheme[i])
            return std::nullopt;
    header.remove_prefix(kScheme.size());
    while (!header.empty() && (header.front() == ' ' || header.back() == ' '))
        header.front() == ' ' ? header.remove_prefix(1) : header.remove_suffix(1);
    const auto decoded = base64_decode(header);
    if (!decoded)
        return std::nullopt;
    // The first colon splits, so a password may hold colons: "bob:a:b" gives "bob" and "a:b".
    const std::size_t colon = decoded->find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    return BasicCredentials{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

std::optional<Account> authenticate(std::string_view user, std::string_view password)
{
    if (user.empty() || password.empty() || password.size() > kMaxPasswordLength)
        return std::nullopt;
    static std::string stamp_seen;
    // Taken before check_login, so a file changed during the check differs from this stamp at the
    // next request and the new entry is cleared.
    const std::string stamp = accounts_stamp();
    auto& entries = cache();
    if (stamp != stamp_seen) {
        entries.clear();
        stamp_seen = stamp;
    }
    const std::time_t now = std::time(nullptr);
    std::erase_if(entries, [now](const CachedLogin& e) { return e.until <= now; });

    const std::string key = cache_key(user, password);
    if (!key.empty())
        for (const auto& entry : entries)
            if (entry.key == key)
                return entry.account;

    auto account = check_login(user, password);
    if (account && !key.empty()) {
        // New entries go to the end and a hit moves nothing, so the front is the one added first.
        if (entries.size() >= kCacheEntries)
            entries.erase(entries.begin());
        entries.push_back({key, *account, now + kCacheSeconds});
    }
    return account;
}

} // namespace webgate
