/*
 * Checks the text and JSON that the command line prints for sync passes, bindings, status and
 * failures. Most sync tests feed a report through pass() for each binding, then finish(), and read
 * the result from a string stream. JSON is parsed before it is compared, so layout and key order
 * are free, while the text report must match to the byte. The last tests cover input that could
 * spoil the output: bytes that are not UTF-8, and control characters.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "cli/Output.h"
#include "cli/SyncReport.h"
#include "sync/records/SyncTexts.h"

namespace zelu::cli {
namespace {

using nlohmann::json;

// Fields not set here keep their defaults, and the expected JSON relies on that: no share, no
// remote path, enabled, nothing excluded.
SyncFolderConfig binding(std::string id, std::string remoteName) {
    SyncFolderConfig b;
    b.id = std::move(id);
    b.localPath = "/srv/data";
    b.remoteName = std::move(remoteName);
    b.permission = "manage";
    return b;
}

// A pass of two changed files and one unchanged, and a failed binding before it.
struct TwoBindings {
    SyncSummary summary{"My Drive / Docs"};
    TwoBindings() {
        // The totals deliberately differ from the recorded lines: two uploads but one uploaded
        // line, one download but none. Reports must therefore print the counters and not count
        // lines. The 5 deletions appear in the JSON summary but not in its message.
        summary.uploaded = 2;
        summary.downloaded = 1;
        summary.deleted = 5;
        summary.unchanged = 7;
        // Recorded out of alphabetical order, so the expected b.txt before a.txt shows that
        // reports keep the order of recording.
        summary.record("b.txt", zelu::texts::uploaded, "");
        summary.record("same.txt", zelu::texts::inSync, "");
        summary.record("a.txt", zelu::texts::pathSkipped, zelu::texts::nameRefusedDetail);
    }
    // A failed binding is passed as a null summary with an error text, a finished one as a summary
    // with an empty error. The failure goes first, so the finished pass is at index 1 of the JSON
    // bindings.
    void reportTo(SyncReport& report) const {
        report.pass(binding("ID-2", "Shared (bob)"), nullptr, "boom");
        report.pass(binding("ID-1", "My Drive / Docs"), &summary, "");
    }
};

TEST(JsonSyncReport, HasTheVersionedShapeWithCodesBesideTheTexts) {
    std::ostringstream out;
    JsonSyncReport report(out, /*listUnchanged=*/false);
    // The temporary and its summary are gone after this statement, before finish() runs, so a
    // report must write or copy what it needs inside pass().
    TwoBindings().reportTo(report);
    // The first argument ends up as sharesError and the second as error; an absent one becomes
    // null.
    report.finish(std::string("shares down"), std::nullopt);

    // The js delimiter is needed because "Shared (bob)" contains a bracket followed by a quote,
    // which would end a plain raw string early.
    const json expected = json::parse(R"js({"schemaVersion":1,"bindings":[
        {"id":"ID-2","remoteName":"Shared (bob)","ok":false,"busy":false,"error":"boom","summary":null,"fileStatuses":[]},
        {"id":"ID-1","remoteName":"My Drive / Docs","ok":true,"busy":false,"error":null,
         "summary":{"uploaded":2,"downloaded":1,"deleted":5,"conflicts":0,"unchanged":7,"ignored":0,
                    "excluded":0,"heldDeletions":0,"message":"آپلود 2 · دانلود 1 · تعارض 0 · بدون تغییر 7"},
         "fileStatuses":[
            {"path":"b.txt","state":"uploaded","stateText":"آپلود شد","detail":null,"detailText":""},
            {"path":"a.txt","state":"skipped","stateText":"همگام نشد","detail":"name_refused",
             "detailText":"سیستم فایل محلی این نام را نمیپذیرد"}]}],
        "sharesError":"shares down","error":null})js");
    EXPECT_EQ(json::parse(out.str()), expected);
}

TEST(SyncReports, ListUnchangedFilesOnlyWhenAsked) {
    struct Case {
        bool json, listUnchanged;
        std::vector<std::string> paths;
    };
    // Covers both formats with both settings. Only same.txt may come and go; the order of the
    // other two stays.
    const Case cases[] = {{false, false, {"b.txt", "a.txt"}},
                          {false, true, {"b.txt", "same.txt", "a.txt"}},
                          {true, false, {"b.txt", "a.txt"}},
                          {true, true, {"b.txt", "same.txt", "a.txt"}}};
    for (const Case& c : cases) {
        // The trace prints the two flags as digits, so 10 means JSON without unchanged files.
        SCOPED_TRACE(std::to_string(c.json) + std::to_string(c.listUnchanged));
        std::ostringstream out;
        std::unique_ptr<SyncReport> report;
        if (c.json) report = std::make_unique<JsonSyncReport>(out, c.listUnchanged);
        else report = std::make_unique<TextSyncReport>(out, c.listUnchanged);
        TwoBindings().reportTo(*report);
        report->finish(std::nullopt, std::nullopt);
        std::vector<std::string> paths;
        if (c.json) {
            const json document = json::parse(out.str());
            for (const json& line : document["bindings"][1]["fileStatuses"]) paths.push_back(line["path"]);
        } else {
            std::istringstream lines(out.str());
            std::string first;
            std::getline(lines, first);
            EXPECT_EQ(first, "My Drive / Docs: آپلود 2 · دانلود 1 · تعارض 0 · بدون تغییر 7");  // the failure is stderr's
            for (std::string line; std::getline(lines, line);) {
                // Columns are separated by two spaces, and the search starts at 2 to pass the
                // indent. In "  state  a.txt  detail" the gap is at 7, so the path starts at 9 and
                // ends at 14. Single spaces inside a state text do not split it.
                const std::size_t start = line.find("  ", 2) + 2;
                // Without a detail column find returns npos, and substr cuts the huge length down
                // to the rest of the line.
                paths.push_back(line.substr(start, line.find("  ", start) - start));
            }
        }
        EXPECT_EQ(paths, c.paths);
    }
}

TEST(TextSyncReport, IsASummaryAndALinePerChangedPath) {
    std::ostringstream out;
    TextSyncReport report(out, false);
    // finish() is not called, so the text must already be complete once the passes are reported.
    TwoBindings().reportTo(report);
    EXPECT_EQ(out.str(),
              "My Drive / Docs: آپلود 2 · دانلود 1 · تعارض 0 · بدون تغییر 7\n"
              "  آپلود شد  b.txt\n"
              "  همگام نشد  a.txt  سیستم فایل محلی این نام را نمیپذیرد\n");
}

// Each pass is on the stream when it ends, not held for the end of the run; a run cut
// short still closes the document, with its error.
TEST(JsonSyncReport, WritesEachPassAsItEndsAndAlwaysClosesTheDocument) {
    std::ostringstream out;
    JsonSyncReport report(out, false);
    SyncSummary summary("My Drive");
    summary.record("early.txt", zelu::texts::downloaded, "");
    report.pass(binding("ID", "My Drive"), &summary, "");
    // The document is still open at this point and would not parse, so the raw text is searched
    // instead.
    EXPECT_NE(out.str().find("early.txt"), std::string::npos);
    report.finish(std::nullopt, std::string("zelu: interrupted"));
    const json document = json::parse(out.str());
    EXPECT_EQ(document["error"], "zelu: interrupted");
    EXPECT_EQ(document["bindings"][0]["fileStatuses"][0]["state"], "downloaded");

    std::ostringstream none;
    JsonSyncReport empty(none, false);
    // With no pass before it, finish() must also open the document, so that readers get an empty
    // bindings array and not a missing key.
    empty.finish(std::nullopt, std::string("zelu: interrupted"));
    EXPECT_EQ(json::parse(none.str())["bindings"], json::array());
}

TEST(BindingJson, AbsentShareAndPathAreNull) {
    SyncFolderConfig own = binding("ID-1", "My Drive");
    SyncFolderConfig shared = binding("ID-2", "Team (bob) / Q1");
    shared.shareID = "S9";
    shared.remotePath = "Q1";
    shared.permission = "comment";
    shared.isEnabled = false;
    shared.excludedFolders = {"Q1/old", "Videos"};
    // Unset share and path are written as null, but an empty exclusion list stays an array.
    const json expected = json::parse(R"js({"bindings":[
        {"id":"ID-1","localPath":"/srv/data","remoteName":"My Drive","shareID":null,"remotePath":null,
         "permission":"manage","isEnabled":true,"excludedFolders":[]},
        {"id":"ID-2","localPath":"/srv/data","remoteName":"Team (bob) / Q1","shareID":"S9","remotePath":"Q1",
         "permission":"comment","isEnabled":false,"excludedFolders":["Q1/old","Videos"]}]})js");
    EXPECT_EQ(bindingsJson({own, shared}), expected);
}

TEST(StatusJson, UnknownPartsAreNull) {
    StatusView view;
    view.server = "https://d.example/";
    view.status = "s";
    const json document = statusJson(view);
    // at() throws when a key is missing, so unknown values must be present as null and not left
    // out.
    for (const char* key : {"account", "quota", "error", "lastSync", "lastSummary"})
        EXPECT_TRUE(document.at(key).is_null()) << key;
    EXPECT_EQ(document.at("paired"), false);
    EXPECT_EQ(document.at("bindings"), json::array());
}

TEST(RenderJson, CarriesTheSchemaVersion) {
    // Also shows that failureJson drops the newline at the end of a message.
    EXPECT_EQ(json::parse(renderJson(failureJson("boom\n"))), json::parse(R"({"schemaVersion":1,"error":"boom"})"));
}

TEST(JsonOutput, BytesThatAreNotUtf8DoNotFailTheOutput) {
    SyncSummary summary;
    // The byte 0xff never occurs in valid UTF-8, and the JSON library throws on such text by
    // default when it serialises. The output must carry U+FFFD, the bytes EF BF BD, in its place.
    summary.record(std::string("bad\xff.txt"), zelu::texts::uploaded, "");
    std::ostringstream out;
    JsonSyncReport report(out, false);
    report.pass(binding("ID", "My Drive"), &summary, "");
    report.finish(std::nullopt, std::nullopt);
    EXPECT_EQ(json::parse(out.str())["bindings"][0]["fileStatuses"][0]["path"], "bad\xEF\xBF\xBD.txt");
    SyncFolderList bindings = {binding("ID", "bad\xff")};
    EXPECT_EQ(json::parse(renderJson(bindingsJson(bindings)))["bindings"][0]["remoteName"], "bad\xEF\xBF\xBD");
}

TEST(Printable, ControlCharactersCannotReachTheTerminal) {
    // Each control character becomes one question mark, even the C1 one that takes two bytes. The
    // literal before "2J" is split because a hex escape would otherwise take in the 2 as a further
    // digit.
    const std::pair<std::string, std::string> cases[] = {
        {"a\x1b[31mb", "a?[31mb"},          // ESC
        {"line\nbreak\r\x7f", "line?break??"},  // C0 and DEL
        {"x\xC2\x9B" "2J", "x?2J"},            // C1 CSI in UTF-8
        {"آپلود شد … é", "آپلود شد … é"},  // ordinary text stays
    };
    for (const auto& [raw, shown] : cases) EXPECT_EQ(printable(raw), shown) << raw;
    // Checks that the binding list really applies this filter to a remote name.
    SyncFolderConfig b = binding("ID", "evil\x1b]0;title\x07");
    EXPECT_EQ(bindingsText({b}).find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace zelu::cli
