#include <gtest/gtest.h>

#include "cli/Output.h"

namespace zelu::cli {
namespace {

using nlohmann::json;

SyncFolderConfig binding(std::string id, std::string remoteName) {
    SyncFolderConfig b;
    b.id = std::move(id);
    b.localPath = "/srv/data";
    b.remoteName = std::move(remoteName);
    b.permission = "manage";
    return b;
}

TEST(CycleJson, HasTheFixedShapeInCycleAndRecordingOrder) {
    SyncSummary summary("My Drive / Docs");
    summary.uploaded = 2;
    summary.downloaded = 1;
    summary.deleted = 5;
    summary.conflicts = 0;
    summary.unchanged = 7;
    summary.record("b.txt", "آپلود شد", "");
    summary.record("a.txt", "دانلود شد", "detail");
    const CycleOutcome outcome = {{binding("ID-2", "Shared (bob)"), std::nullopt, "boom"},
                                  {binding("ID-1", "My Drive / Docs"), summary, ""}};

    const json expected = json::parse(R"js({"bindings":[
        {"id":"ID-2","remoteName":"Shared (bob)","ok":false,"error":"boom","summary":null,"fileStatuses":[]},
        {"id":"ID-1","remoteName":"My Drive / Docs","ok":true,"error":null,
         "summary":{"uploaded":2,"downloaded":1,"deleted":5,"conflicts":0,"unchanged":7,
                    "message":"آپلود 2 · دانلود 1 · تعارض 0 · بدون تغییر 7"},
         "fileStatuses":[{"path":"b.txt","state":"آپلود شد","detail":""},
                         {"path":"a.txt","state":"دانلود شد","detail":"detail"}]}]})js");
    EXPECT_EQ(cycleJson(outcome), expected);
    EXPECT_EQ(json::parse(renderJson(cycleJson(outcome))), expected);
}

TEST(BindingJson, AbsentShareAndPathAreNull) {
    SyncFolderConfig own = binding("ID-1", "My Drive");
    SyncFolderConfig shared = binding("ID-2", "Team (bob) / Q1");
    shared.shareID = "S9";
    shared.remotePath = "Q1";
    shared.permission = "comment";
    shared.isEnabled = false;
    const json expected = json::parse(R"js({"bindings":[
        {"id":"ID-1","localPath":"/srv/data","remoteName":"My Drive","shareID":null,"remotePath":null,
         "permission":"manage","isEnabled":true},
        {"id":"ID-2","localPath":"/srv/data","remoteName":"Team (bob) / Q1","shareID":"S9","remotePath":"Q1",
         "permission":"comment","isEnabled":false}]})js");
    EXPECT_EQ(bindingsJson({own, shared}), expected);
}

TEST(StatusJson, UnknownPartsAreNull) {
    StatusView view;
    view.server = "https://d.example/";
    view.status = "s";
    const json document = statusJson(view);
    for (const char* key : {"account", "quota", "error", "lastSync", "lastSummary"})
        EXPECT_TRUE(document.at(key).is_null()) << key;
    EXPECT_EQ(document.at("paired"), false);
    EXPECT_EQ(document.at("bindings"), json::array());
}

TEST(RenderJson, BytesThatAreNotUtf8DoNotFailTheOutput) {
    SyncSummary summary;
    summary.record(std::string("bad\xff.txt"), "s", "");
    const std::string text = renderJson(cycleJson({{binding("ID", "My Drive"), summary, ""}}));
    EXPECT_EQ(json::parse(text)["bindings"][0]["fileStatuses"][0]["path"], "bad\xEF\xBF\xBD.txt");
}

TEST(Printable, ControlCharactersCannotReachTheTerminal) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\x1b[31mb", "a?[31mb"},          // ESC
        {"line\nbreak\r\x7f", "line?break??"},  // C0 and DEL
        {"x\xC2\x9B" "2J", "x?2J"},            // C1 CSI in UTF-8
        {"آپلود شد … é", "آپلود شد … é"},  // ordinary text stays
    };
    for (const auto& [raw, shown] : cases) EXPECT_EQ(printable(raw), shown) << raw;
    SyncFolderConfig b = binding("ID", "evil\x1b]0;title\x07");
    EXPECT_EQ(bindingsText({b}).find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace zelu::cli
