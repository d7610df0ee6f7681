#include <gtest/gtest.h>

#include "service/DesktopAPI.h"
#include "service/ServiceTexts.h"

using namespace zelu;

TEST(DesktopAPIConstruction, NormalisesTheServerAddress) {
    struct Case {
        const char* server;
        const char* baseURL;  // null: rejected
    };
    const Case cases[] = {
        {" \n https://h.example/base// \n", "https://h.example/base/"},
        {"https://h.example", "https://h.example/"},
        {"HTTPS://h.example/x", "https://h.example/x/"},
        {"https://127.0.0.1:8443/", "https://127.0.0.1:8443/"},
        {"http://h.example/", nullptr},
        {"ftp://h.example/", nullptr},
        {"h.example/base", nullptr},
        {"https://", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        if (c.baseURL) {
            EXPECT_EQ(DesktopAPI(c.server).baseURL(), c.baseURL);
        } else {
            try {
                DesktopAPI api(c.server);
                ADD_FAILURE() << "accepted";
            } catch (const APIError& e) {
                EXPECT_EQ(e.message(), "آدرس سرور باید یک URL معتبر HTTPS باشد.");
            }
        }
    }
}

TEST(DesktopAPIConstruction, KeepsTokenAndShareAsGivenAndTrimsRemotePath) {
    DesktopAPI api("https://h/", std::string(""), std::string(" s "), std::string(" /Docs\\Work/ "));
    EXPECT_EQ(api.token(), std::optional<std::string>(""));
    EXPECT_EQ(api.shareID(), std::optional<std::string>(" s "));
    EXPECT_EQ(api.remotePath(), "Docs/Work");
    EXPECT_EQ(DesktopAPI("https://h/").remotePath(), "");
    EXPECT_EQ(DesktopAPI("https://h/", {}, {}, std::string("a b/c d")).remotePath(), "a b/c d");
}

TEST(DesktopAPIScoping, ScopedPath) {
    struct Case {
        const char* remotePath;
        const char* path;
        const char* scoped;
    };
    const Case cases[] = {{"", "/a/b/", "a/b"}, {"Docs", "/a/b/", "Docs/a/b"}, {"Docs", "", "Docs"},
                          {"Docs", "/", "Docs"}, {"", "", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.remotePath) + " + " + c.path);
        EXPECT_EQ(DesktopAPI("https://h/", {}, {}, std::string(c.remotePath)).scopedPath(c.path), c.scoped);
    }
}

TEST(DesktopAPIURLs, EachPathPieceIsEncodedOnItsOwn) {
    DesktopAPI api("https://h.example/x");
    EXPECT_EQ(api.makeURL("api/desktop/v1/pair/a b"), "https://h.example/x/api/desktop/v1/pair/a%20b");
    EXPECT_EQ(api.makeURL("api//desktop/ü x/"), "https://h.example/x/api/desktop/%C3%BC%20x");
    EXPECT_EQ(api.makeURL("api/a?b#c%d+e"), "https://h.example/x/api/a%3Fb%23c%25d%2Be");
    EXPECT_EQ(api.makeURL("api/tree", {}), "https://h.example/x/api/tree");
    EXPECT_EQ(api.makeURL("api/tree", {{"share_id", "s 1&x=y"}, {"path_prefix", "Dö/c"}}),
              "https://h.example/x/api/tree?share_id=s%201%26x%3Dy&path_prefix=D%C3%B6%2Fc");
}

TEST(DesktopAPIRequests, HeadersFollowTheirOrderOfPrecedence) {
    DesktopAPI withToken("https://h/", std::string("tok"));
    HttpRequest r = withToken.request("api/me", "GET");
    EXPECT_EQ(r.headers.get("Accept"), std::optional<std::string>("application/json"));
    EXPECT_EQ(r.headers.get("Authorization"), std::optional<std::string>("Bearer tok"));
    EXPECT_FALSE(r.headers.get("Content-Type"));
    EXPECT_EQ(r.timeout, std::chrono::seconds(120));

    EXPECT_FALSE(withToken.request("api/pair/start", "POST", {}, std::nullopt, {}, false).headers.get("Authorization"));
    EXPECT_FALSE(DesktopAPI("https://h/").request("api/me").headers.get("Authorization"));
    EXPECT_EQ(DesktopAPI("https://h/", std::string("")).request("api/me").headers.get("Authorization"),
              std::optional<std::string>("Bearer "));

    HttpRequest withBody = withToken.request("api/x", "PUT", {}, Bytes("{}"), {{"content-type", "text/plain"}});
    EXPECT_EQ(withBody.headers.get("Content-Type"), std::optional<std::string>("text/plain"));
    EXPECT_EQ(withBody.method, "PUT");
    EXPECT_EQ(withBody.body, std::optional<Bytes>("{}"));
}

TEST(DesktopAPIReplies, FailureTextComesFromDetailOrStatus) {
    struct Case {
        const char* body;
        const char* message;
    };
    const Case cases[] = {{R"({"detail":"پیدا نشد"})", "پیدا نشد"},
                          {R"({"detail":""})", ""},
                          {"<html>Not Found</html>", "خطای سرور: HTTP 404"},
                          {R"(["detail"])", "خطای سرور: HTTP 404"},
                          {R"({"detail":5})", "خطای سرور: HTTP 404"},
                          {"", "خطای سرور: HTTP 404"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        try {
            throwFailure(c.body, texts::serverError(404), 404);
            ADD_FAILURE() << "nothing was thrown";
        } catch (const ServiceRefusal& e) {  // an APIError that keeps the status
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.status(), 404);
        }
    }
}
