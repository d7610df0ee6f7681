// Hostile paths are refused with 400 on every endpoint that takes a path.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/ApiSession.h"

using namespace zelu::testing;

namespace {

// A JSON string literal that keeps invalid UTF-8 bytes as they are (a JSON writer would refuse them).
std::string rawJSONString(const std::string& text) {
    std::string out = "\"";
    // Reading the bytes as unsigned keeps values such as 0xff above 0x20; as signed chars they
    // would be negative and end up in the control character branch.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

TEST(ServerHostilePaths, AreRefusedEverywhere) {
    TestService svc;
    std::string alice = svc.createUser("alice", 1 << 20);
    // Gives the spellings a/./b.txt and a//b.txt a real target, so a service that tidied paths up
    // would find a file and not answer 400.
    svc.putFile(alice, "a/b.txt", "b", 1);
    ApiSession api(svc, svc.issueDeviceToken(alice, "d").token);
    // The explicit length keeps the zero byte, and "a\x01" "b" is split because the b would
    // otherwise be read as a further hex digit.
    const std::vector<std::string> paths = {"..",        ".",         "../x",    "a/../b.txt", "a/./b.txt", "/a",
                                            "/etc/passwd", "a//b.txt", "a/",       "a/b.txt/",   std::string("a\0b", 3),
                                            "a\x01" "b",  "a\nb",      "a\x7f",    "\xff\xfe",   "a/\xc3"};
    for (const std::string& p : paths) {
        SCOPED_TRACE(::testing::PrintToString(p));
        // The bodies are built as text because Json::dump throws on invalid UTF-8, which rules out
        // mkdir() and uploadInit() here.
        std::vector<Reply> replies = {
            api.tree(std::nullopt, p),
            api.send("POST", "/api/desktop/v1/folders", "{\"path\":" + rawJSONString(p) + "}", "application/json", {}),
            api.get("api/desktop/v1/files", {{"path", p}}),
            api.del("api/desktop/v1/files", {{"path", p}}, {{"If-Match", "*"}}),
            api.send("POST", "/api/desktop/v1/uploads/init",
                     "{\"path\":" + rawJSONString(p) + ",\"size\":1,\"last_modified_ns\":1}", "application/json",
                     {{"If-None-Match", "*"}}),
        };
        for (const Reply& r : replies) {
            EXPECT_EQ(r.status, 400) << r.body;
            EXPECT_FALSE(r.detail().empty());
        }
    }
    // The two items are the file and its folder a.
    EXPECT_EQ(svc.list(alice).size(), 2u) << "nothing was created or deleted";
    EXPECT_EQ(svc.readFile(alice, "a/b.txt"), "b");
}

}  // namespace
