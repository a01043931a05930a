// Accounts of the web front: the administrator and the SMS users log in with
// their own password only, and the files never hold a password in the clear.
#include <gtest/gtest.h>

#include "credentials.h"
#include "files.h"
#include "unit_files.h"

namespace {

using webgate::UserLevel;

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class CredentialsTest : public unit_test::UnitFixture {};

// Whether the read worked is not reported; the caller sees only the text.
std::string file_text(const char* path)
{
    std::string text;
    quillon::read_file(path, text);
    return text;
}

TEST_F(CredentialsTest, AdministratorAndSmsUsersLogInWithTheirOwnPasswordOnly)
{
    ASSERT_TRUE(webgate::set_admin_password("s3cret admin"));
    ASSERT_TRUE(webgate::set_sms_user_password("alice", "alice pass"));
    ASSERT_TRUE(webgate::set_sms_user_password("bob", "bob pass"));

    const auto admin = webgate::check_login("admin", "s3cret admin");
    // Must stop the test here, since the next line dereferences the result.
    ASSERT_TRUE(admin);
    EXPECT_EQ(admin->level, UserLevel::admin);
    const auto alice = webgate::check_login("alice", "alice pass");
    ASSERT_TRUE(alice);
    EXPECT_EQ(alice->name, "alice");
    EXPECT_EQ(alice->level, UserLevel::sms_user);

    struct Case {
        const char* user;
        const char* password;
    };
    // Each row differs from a working login in its name or its password, and the passwords of
    // other accounts are tried to show that they are not interchangeable.
    const Case refused[] = {
        {"admin", "alice pass"},   // another user's password
        {"alice", "bob pass"},
        {"alice", "alice pas"},    // almost
        {"alice", ""},
        {"", "alice pass"},
        {"carol", "alice pass"},   // no such user
        {"Alice", "alice pass"},   // names compare exactly
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(webgate::check_login(c.user, c.password)) << c.user << " / " << c.password;
    }
    // An existing name with a password longer than the 257 characters that set_admin_password
    // refuses below must be turned down like any wrong one.
    EXPECT_FALSE(webgate::check_login("alice", std::string(300, 'a')));
}

TEST_F(CredentialsTest, FilesHoldSaltedHashesAndKeepOtherUsers)
{
    ASSERT_TRUE(webgate::set_sms_user_password("alice", "same password"));
    ASSERT_TRUE(webgate::set_sms_user_password("bob", "same password"));
    // Setting alice a second time replaces her entry; the checks below show that bob's survives
    // and that the order of lines stays.
    ASSERT_TRUE(webgate::set_sms_user_password("alice", "new password"));
    ASSERT_TRUE(webgate::set_admin_password("same password"));

    const std::string users = file_text(webgate::kSmsUserFile);
    // Every password set above contains the word "password", so this one search would find any of
    // them left in the clear.
    EXPECT_EQ(users.find("password"), std::string::npos) << users;
    // rfind with position 0 tests only the start of the text. The "$" after the separator is where
    // the hash begins.
    EXPECT_EQ(users.rfind("alice^|^$", 0), 0u) << users;   // first line still alice's
    EXPECT_NE(users.find("\nbob^|^$"), std::string::npos) << users;
    EXPECT_TRUE(webgate::check_login("alice", "new password"));
    EXPECT_FALSE(webgate::check_login("alice", "same password"));
    EXPECT_TRUE(webgate::check_login("bob", "same password"));

    // A fresh salt every time: equal passwords give different hashes.
    EXPECT_NE(webgate::make_password_hash("x"), webgate::make_password_hash("x"));
    const std::string hash = webgate::make_password_hash("x");
    // These are the crypt prefixes of yescrypt and SHA-512; either one is accepted.
    EXPECT_TRUE(hash.rfind("$y$", 0) == 0 || hash.rfind("$6$", 0) == 0) << hash;
    EXPECT_EQ(file_text(webgate::kAdminAccountFile).find("same"), std::string::npos);
}

TEST_F(CredentialsTest, UnfitNamesAndPasswordsAreRefused)
{
    // Besides the empty name and the administrator's own, these carry a space, the separator used
    // in the user file, a path and a line end that would start another entry.
    for (const char* name : {"", "admin", "a b", "a^|^b", "../x", "x\n"}) {
        EXPECT_FALSE(webgate::set_sms_user_password(name, "pw")) << name;
    }
    EXPECT_FALSE(webgate::set_sms_user_password(std::string(50, 'u'), "pw"));
    EXPECT_FALSE(webgate::set_admin_password(""));
    EXPECT_FALSE(webgate::set_admin_password(std::string(257, 'p')));
    // A refused password must not leave an account file behind. This relies on there being none
    // when the test begins.
    EXPECT_FALSE(quillon::file_exists(webgate::kAdminAccountFile));
}

} // namespace
