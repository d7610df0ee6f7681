// Runs against the real Secret Service of the test session (gnome-keyring started by
// the test command), never against a fake.
#include <gtest/gtest.h>

#include <cstdlib>

#include <libsecret/secret.h>

#include "service/Errors.h"
#include "service/TokenStore.h"

using namespace zelu;

namespace {

// Deletes the token before and after a test, so that none sees what another one stored. If the
// session bus is missing, the assertion ends SetUp at once and the test body is not run.
class TokenStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run inside the test command's D-Bus session";
        TokenStore::deleteToken();
    }
    void TearDown() override { TokenStore::deleteToken(); }
};

// Stores raw bytes under the token's attributes, as another program could.
void storeRawBytes(const std::string& bytes) {
    // The schema name and both attributes have to stay in step with the ones TokenStore uses. If
    // they drift apart, load() finds no item at all and the UTF-8 test passes without testing
    // anything.
    static const SecretSchema schema = {"app.zelu.desktop.DeviceToken",
                                        SECRET_SCHEMA_NONE,
                                        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, {}}},
                                        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
    GError* error = nullptr;
    // The attributes are passed as name and value pairs, and the closing nullptr marks the end of
    // that list.
    ASSERT_TRUE(secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "raw", value, nullptr, &error,
                                                  "service", TokenStore::serviceIdentifier, "account",
                                                  TokenStore::account, nullptr));
    secret_value_unref(value);
}

}  // namespace

TEST_F(TokenStoreTest, SaveThenLoadGivesTheTextBack) {
    // Checks that the store starts empty, so the text read below can only come from this save. The
    // sample mixes accents, Arabic digits, a slash and spaces to show that the bytes survive
    // unchanged.
    EXPECT_FALSE(TokenStore::load());
    TokenStore::save("tök-en/١٢٣ with spaces");
    EXPECT_EQ(TokenStore::load(), std::optional<std::string>("tök-en/١٢٣ with spaces"));
}

TEST_F(TokenStoreTest, SecondSaveReplacesTheFirst) {
    TokenStore::save("first");
    TokenStore::save("second");
    EXPECT_EQ(TokenStore::load(), std::optional<std::string>("second"));
    TokenStore::deleteToken();
    EXPECT_FALSE(TokenStore::load());
    TokenStore::deleteToken();  // nothing stored: still fine
}

TEST_F(TokenStoreTest, BytesThatAreNotUTF8ReadAsAbsent) {
    // The length is given explicitly, and the byte 0xff cannot occur anywhere in valid UTF-8.
    storeRawBytes(std::string("\xff\xfe\x80", 3));
    EXPECT_FALSE(TokenStore::load());
}

// Uses plain TEST because the fixture insists on a working bus. The body runs in a child process,
// so the changed environment does not reach other tests. Exit code 0 means success, 2 that save()
// did not throw, and 3 that the text or the load was wrong.
TEST(TokenStoreWithoutService, SaveFailsWithTheStoreCodeAndLoadGivesNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zelu-bus", 1);
            unsetenv("DISPLAY");
            bool loadEmpty = !TokenStore::load();
            try {
                TokenStore::save("secret-token-value");
                std::exit(2);
            } catch (const APIError& e) {
                const std::string prefix = "ذخیره امن توکن در Keychain ناموفق بود (";
                // The message must be the prefix, at least one character of code, and then ").";
                // requiring more than prefix plus two characters rules out empty brackets. The
                // token itself must not appear in it.
                bool textOK = e.message().rfind(prefix, 0) == 0 && e.message().size() > prefix.size() + 2 &&
                              e.message().substr(e.message().size() - 2) == ")." &&
                              e.message().find("secret-token-value") == std::string::npos;
                std::exit(textOK && loadEmpty ? 0 : 3);
            }
        },
        ::testing::ExitedWithCode(0), "");
}
