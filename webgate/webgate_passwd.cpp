// webgate-passwd: sets the password of a web account, storing only its hash.
//
//   webgate-passwd USER           reads the password from standard input (one line)
//   webgate-passwd --random USER  makes a random password, sets it and prints it
//
// USER "admin" is the administrator; any other name is an SMS user.
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <iostream>
#include <string>

#include "credentials.h"
#include "files.h"
#include "session_store.h"

namespace {

// 16 characters from an alphabet without look-alikes (no 0/O, 1/l/I).
std::string random_password()
{
    static const char alphabet[] = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    const std::string hex = webgate::random_hex(16);
    std::string password;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        const unsigned value = static_cast<unsigned>(std::stoul(hex.substr(i, 2), nullptr, 16));
        password.push_back(alphabet[value % (sizeof alphabet - 1)]);
    }
    return hex.empty() ? std::string{} : password;
}

} // namespace

int main(int argc, char** argv)
{
    bool random = false;
    int at = 1;
    if (at < argc && std::string(argv[at]) == "--random") {
        random = true;
        ++at;
    }
    if (at + 1 != argc) {
        std::fputs("usage: webgate-passwd [--random] USER\n", stderr);
        return 2;
    }
    const std::string user = argv[at];
    std::string password;
    if (random) {
        password = random_password();
    } else if (!std::getline(std::cin, password)) {
        std::fputs("webgate-passwd: no password on standard input\n", stderr);
        return 2;
    }
    const bool stored = user == webgate::kAdminUser ? webgate::set_admin_password(password)
                                                    : webgate::set_sms_user_password(user, password);
    if (!stored) {
        std::fputs("webgate-passwd: the password was not stored (unfit name or password, or the file cannot be written)\n",
                   stderr);
        return 1;
    }
    // The web front's programs read the file: it belongs to their user.
    const char* path = user == webgate::kAdminUser ? webgate::kAdminAccountFile : webgate::kSmsUserFile;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        quillon::give_to_owner_of(fd, webgate::kStateDir);
        ::close(fd);
    }
    if (random)
        std::printf("%s\n", password.c_str());
    return 0;
}
