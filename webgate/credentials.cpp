// Password checks and hashes for the web front's accounts, through crypt(3)
// of libcrypt: yescrypt where the library offers it, SHA-512 otherwise. The
// account files hold "name^|^hash^|^" lines; this unit owns their format.
#include "credentials.h"

#include <crypt.h>
#include <cstring>
#include <sstream>
#include <vector>

#include "files.h"

namespace webgate {

namespace {

constexpr std::string_view kSeparator = "^|^";
constexpr std::size_t kMaxUserLength = 49;

struct AccountLine {
    std::string name;
    std::string hash;
};

// "name^|^hash^|^"; nothing for a line of another shape.
std::optional<AccountLine> parse_account_line(std::string_view line)
{
    const auto first = line.find(kSeparator);
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    AccountLine account{std::string(line.substr(0, first)), {}};
    const auto rest = line.substr(first + kSeparator.size());
    const auto second = rest.find(kSeparator);
    account.hash = std::string(second == std::string_view::npos ? rest : rest.substr(0, second));
    return account;
}

std::vector<std::string> file_lines(const char* path)
{
    std::vector<std::string> lines;
    std::string content;
    if (!quillon::read_file(path, content)) {
        return lines;
    }
    std::istringstream in(content);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

std::optional<std::string> stored_hash(const char* path, std::string_view user)
{
    for (const auto& line : file_lines(path)) {
        const auto account = parse_account_line(line);
        if (account && account->name == user && !account->hash.empty()) {
            return account->hash;
        }
    }
    return std::nullopt;
}

// crypt(3) of `password` with the setting (salt) `setting`; empty on failure
// (libcrypt answers a failure with a text beginning "*").
std::string crypt_with(std::string_view password, const std::string& setting)
{
    crypt_data data;
    std::memset(&data, 0, sizeof data);
    const std::string secret(password);
    const char* hash = crypt_rn(secret.c_str(), setting.c_str(), &data, sizeof data);
    std::string result = (hash != nullptr && hash[0] != '*') ? hash : "";
    std::memset(&data, 0, sizeof data);
    return result;
}

// Compares every byte, so the time taken does not tell how much matched.
bool same_text(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

bool password_acceptable(std::string_view password)
{
    return !password.empty() && password.size() <= kMaxPasswordLength &&
           password.find('\0') == std::string_view::npos;
}

bool user_name_acceptable(std::string_view user)
{
    if (user.empty() || user.size() > kMaxUserLength || user == kAdminUser) {
        return false;
    }
    for (const char c : user) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '-' || c == '.';
        if (!plain) {
            return false;
        }
    }
    return true;
}

// A hash to check against when the user does not exist, so that an unknown
// name costs the same time as a wrong password.
const std::string& decoy_hash()
{
    static const std::string hash = make_password_hash("decoy password of no account");
    return hash;
}

} // namespace

std::optional<Account> check_login(std::string_view user, std::string_view password)
{
    if (user.empty() || user.size() > kMaxUserLength || !password_acceptable(password)) {
        return std::nullopt;
    }
    const bool is_admin = user == kAdminUser;
    const auto hash = stored_hash(is_admin ? kAdminAccountFile : kSmsUserFile, user);
    const std::string& expected = hash ? *hash : decoy_hash();
    const std::string computed = crypt_with(password, expected);
    if (!hash || computed.empty() || !same_text(computed, expected)) {
        return std::nullopt;
    }
    return Account{std::string(user), is_admin ? UserLevel::admin : UserLevel::sms_user};
}

std::string make_password_hash(std::string_view password)
{
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // A null random source makes libcrypt take the salt from the system's
    // own random source. yescrypt first; SHA-512 where it is not built in.
    for (const char* prefix : {"$y$", "$6$"}) {
        if (crypt_gensalt_rn(prefix, 0, nullptr, 0, setting, sizeof setting) == nullptr) {
            continue;
        }
        std::string hash = crypt_with(password, setting);
        if (!hash.empty()) {
            return hash;
        }
    }
    return {};
}

bool set_admin_password(std::string_view password)
{
    if (!password_acceptable(password)) {
        return false;
    }
    const std::string hash = make_password_hash(password);
    if (hash.empty()) {
        return false;
    }
    return quillon::replace_file(kAdminAccountFile, std::string(kAdminUser) + "^|^" + hash + "^|^\n", 0600);
}

bool set_sms_user_password(std::string_view user, std::string_view password)
{
    if (!user_name_acceptable(user) || !password_acceptable(password)) {
        return false;
    }
    const std::string hash = make_password_hash(password);
    if (hash.empty()) {
        return false;
    }
    const std::string new_line = std::string(user) + "^|^" + hash + "^|^";
    std::string content;
    bool replaced = false;
    for (const auto& line : file_lines(kSmsUserFile)) {
        const auto account = parse_account_line(line);
        if (account && account->name == user) {
            content += new_line + "\n";
            replaced = true;
        } else if (!line.empty()) {
            content += line + "\n";
        }
    }
    if (!replaced) {
        content += new_line + "\n";
    }
    return quillon::replace_file(kSmsUserFile, content, 0600);
}

} // namespace webgate
