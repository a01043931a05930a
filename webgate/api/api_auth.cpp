// Basic credentials and the cache of successful checks.
#include "api_auth.h"

#include <crypt.h>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace webgate {

namespace {

constexpr std::size_t kCacheEntries = 64;
constexpr std::time_t kCacheSeconds = 60;

struct CachedLogin {
    std::string key;
    Account account;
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
        struct stat st {};
        if (::stat(path, &st) == 0)
            stamp += std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "." +
                     std::to_string(st.st_ino) + "." + std::to_string(st.st_size) + ";";
        else
            stamp += "-;";
    }
    return stamp;
}

const std::string& cache_salt()
{
    static const std::string salt = [] {
        static constexpr char kAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        unsigned char random[16] = {};
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            // Without randomness, no key can be trusted: the cache stays unused.
            return std::string();
        }
        std::string s = "$5$rounds=1000$";
        for (unsigned char b : random)
            s += kAlphabet[b % 64];
        return s + "$";
    }();
    return salt;
}

std::string cache_key(std::string_view user, std::string_view password)
{
    if (cache_salt().empty())
        return {};
    std::string phrase(user);
    phrase.push_back('\n');
    phrase.append(password);
    if (phrase.find('\0') != std::string::npos)
        return {};
    crypt_data data{};
    const char* hashed = ::crypt_r(phrase.c_str(), cache_salt().c_str(), &data);
    if (hashed == nullptr || hashed[0] == '*')
        return {};
    return hashed;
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
        if (entries.size() >= kCacheEntries)
            entries.erase(entries.begin());
        entries.push_back({key, *account, now + kCacheSeconds});
    }
    return account;
}

} // namespace webgate
