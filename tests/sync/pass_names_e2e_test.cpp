// Names settle: "/" is the only separator, so a backslash or a colon is an ordinary
// character both ways and such a name is carried once and then found in sync; a name
// the client never carries (a control character, bytes that are not UTF-8) is left out
// on either side with a line saying why, once per pass, and never reaches a request.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/PassChecks.h"
#include "support/PassWorld.h"
#include "sync/records/NameRule.h"
#include "sync/records/SyncErrors.h"
#include "sync/records/SyncTexts.h"

namespace zelu::testing {
namespace {

namespace t = texts;
constexpr std::int64_t kTime = 1'600'000'000'000'000'000;

class Names : public PassTest {};

// The lines a pass left for skipped paths, and the error it ended with.
struct Skipped {
    Lines lines;
    std::size_t counted = 0;
    SyncSummary summary;
};

Skipped passSkipping(PassWorld& w) {
    Skipped out;
    try {
        out.summary = w.pass();
    } catch (const PathsSkippedError& e) {
        out.counted = e.skipped();
        out.summary = e.summary();
    }
    for (const auto& l : linesOf(out.summary))
        if (l.second.starts_with(t::pathSkipped + " ")) out.lines.push_back(l);
    std::sort(out.lines.begin(), out.lines.end());
    return out;
}

// Every path and query value the client sent, with the request's kind.
std::vector<std::string> sentTexts(TestService& svc) {
    std::vector<std::string> texts;
    for (const LoggedRequest& r : svc.requestLog()) {
        texts.push_back(r.method + " " + r.path);
        for (const auto& [name, value] : r.query) texts.push_back(value);
        if (r.body.is_object() && r.body.contains("path")) texts.push_back(r.body["path"].get<std::string>());
    }
    return texts;
}

TEST_F(Names, BackslashesAndColonsAreOrdinaryAndSettleInOnePass) {
    PassWorld w(*service, Binding::Writable);
    w.putLocal("back\\slash.txt", "local one");
    w.putLocal("d\\e/inner.txt", "in a folder named d\\e");
    w.makeLocalFolder("empty\\folder");
    w.putLocal("c:olon.txt", "colon");
    w.putRemote("r\\back.txt", "remote one", kTime);
    w.putRemote("r:colon/x.txt", "remote colon", kTime);

    SyncSummary first = w.pass();
    EXPECT_EQ(first.uploaded, 5) << "three files and two folders";
    EXPECT_EQ(first.downloaded, 3) << "two files and a folder";
    EXPECT_EQ(w.localTree(), w.remoteTree());
    EXPECT_TRUE(w.remoteTree().contains("d\\e/inner.txt")) << "one folder named d\\e, not d/e";
    EXPECT_FALSE(w.remoteTree().contains("d"));

    service->clearRequestLog();
    SyncSummary second = w.pass();
    EXPECT_EQ(countersOf(second), (Counters{.same = 5})) << "found in sync, not uploaded again as new";
    for (const LoggedRequest& r : service->requestLog()) EXPECT_EQ(r.method, "GET") << r.path;
    EXPECT_TRUE(w.recoveryTree().empty());
}

TEST_F(Names, NamesTheClientNeverSendsAreShownAndNeverRequested) {
    PassWorld w(*service, Binding::Writable);
    w.putLocal("ok.txt", "fine");
    w.putLocal("ctl\x01.txt", "a control character");
    w.putLocal("bad-\xff.txt", "not UTF-8");
    w.putLocal("line\nbreak/inside.txt", "below a refused folder");
    const Lines expected = {
        {shownName("bad-\xff.txt"), line(t::pathSkipped, t::notUTF8NameDetail)},
        {shownName("ctl\x01.txt"), line(t::pathSkipped, t::controlCharacterNameDetail)},
        {shownName("line\nbreak"), line(t::pathSkipped, t::controlCharacterNameDetail)},
    };
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(::testing::Message() << "pass " << pass);
        service->clearRequestLog();
        const Skipped s = passSkipping(w);
        EXPECT_EQ(s.lines, expected) << "one line each, once per pass";
        EXPECT_EQ(s.counted, 3u) << "the pass says it left them out";
        EXPECT_EQ(s.summary.uploaded, pass == 1 ? 1 : 0);
        for (const std::string& sent : sentTexts(*service)) {
            EXPECT_EQ(sent.find("ctl"), std::string::npos) << sent;
            EXPECT_EQ(sent.find("bad-"), std::string::npos) << sent;
            EXPECT_EQ(sent.find("break"), std::string::npos) << sent;
        }
    }
    EXPECT_EQ(w.remoteTree(), (Tree{{"ok.txt", "fine"}}));
    EXPECT_EQ(w.localTree().at("line\nbreak/inside.txt"), "below a refused folder") << "left alone";
    EXPECT_EQ(w.manifestKeys(), (Tree{{"ok.txt", "f"}}));
}

// The service lists names the client will not carry (as a service with other rules might):
// they are left out with a line, and a local item of the same name is not sent either.
TEST_F(Names, ListedNamesWithControlCharactersMeetTheSameRule) {
    PassWorld w(*service, Binding::Writable);
    w.putLocal("tab\there.txt", "local");
    w.putRemote("ok.txt", "fine", kTime);
    const std::string etag = service->item(w.owner(), "ok.txt")->etag;
    FaultSpec listing = firstListingReplacedBy({
        {.path = "ok.txt", .size = 4, .mtimeNs = kTime, .etag = etag},
        {.path = "tab\there.txt", .size = 6, .mtimeNs = kTime, .etag = "t"},
        {.path = "nl\nname/x.txt", .size = 1, .mtimeNs = kTime, .etag = "n"},
    });
    listing.count = 0;
    service->injectFault(listing);
    const Skipped s = passSkipping(w);
    EXPECT_EQ(s.lines, (Lines{{shownName("tab\there.txt"), line(t::pathSkipped, t::controlCharacterNameDetail)}}));
    const Lines all = linesOf(s.summary);
    for (const char* path : {"tab\there.txt", "nl\nname/x.txt"})
        EXPECT_NE(std::find(all.begin(), all.end(),
                            std::pair{shownName(path), line(t::unsafeRemotePath, t::controlCharacterRemoteDetail)}),
                  all.end())
            << shownName(path);
    EXPECT_EQ(w.localTree(), (Tree{{"ok.txt", "fine"}, {"tab\there.txt", "local"}}));
    for (const LoggedRequest& r : service->requestLog()) EXPECT_EQ(r.method, "GET") << r.path;
}

}  // namespace
}  // namespace zelu::testing
