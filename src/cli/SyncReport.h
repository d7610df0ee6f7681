// What `zelu sync` prints of each binding's pass, written as each pass ends: nothing of
// a cycle is held back to be printed at its end.
//
// A pass reports in proportion to what it did: its summary line (which counts the
// unchanged files) and a line for each path that changed or needs attention; the lines
// of unchanged files only when asked (--all). The text form is lines for people; the
// JSON form is one document for scripts, each line serialised and written on its own,
// with a machine code beside every display text (StatusCodes.h) and a schema version
// (Output.h describes the shape).
//
//   JsonSyncReport report(std::cout, /*listUnchanged=*/false);
//   report.pass(binding, &summary, "");   // on each pass's end
//   report.finish(std::nullopt, std::nullopt);
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "app/SyncFolderConfig.h"
#include "sync/records/SyncRecords.h"

namespace zelu::cli {

class SyncReport {
public:
    virtual ~SyncReport() = default;
    // One binding's pass: `summary` null when it did not go through, `error` empty
    // when it succeeded.
    virtual void pass(const SyncFolderConfig& binding, const SyncSummary* summary, const std::string& error) = 0;
    // A binding another program was syncing, left out of this cycle with `line`.
    virtual void leftOut(const SyncFolderConfig& binding, const std::string& line) = 0;
    // The end of a --once run: the start-up shares check's failure and the command's
    // own (an interruption), if any.
    virtual void finish(const std::optional<std::string>& sharesError, const std::optional<std::string>& error) = 0;
};

// Whether a line is one of an unchanged file, left out unless asked for.
bool isUnchangedLine(const StatusLines& lines, std::size_t i);

class TextSyncReport : public SyncReport {
public:
    TextSyncReport(std::ostream& out, bool listUnchanged) : out_(out), listUnchanged_(listUnchanged) {}
    void pass(const SyncFolderConfig& binding, const SyncSummary* summary, const std::string& error) override;
    void leftOut(const SyncFolderConfig& binding, const std::string& line) override;
    // Failures are the command's to print on stderr: nothing is added here.
    void finish(const std::optional<std::string>&, const std::optional<std::string>&) override {}

private:
    std::ostream& out_;
    bool listUnchanged_;
};

class JsonSyncReport : public SyncReport {
public:
    JsonSyncReport(std::ostream& out, bool listUnchanged) : out_(out), listUnchanged_(listUnchanged) {}
    void pass(const SyncFolderConfig& binding, const SyncSummary* summary, const std::string& error) override;
    void leftOut(const SyncFolderConfig& binding, const std::string& line) override;
    void finish(const std::optional<std::string>& sharesError, const std::optional<std::string>& error) override;

private:
    void open();
    void entry(const SyncFolderConfig& binding, const SyncSummary* summary, const std::string& error, bool busy);

    std::ostream& out_;
    bool listUnchanged_;
    bool opened_ = false;
    bool anyBinding_ = false;
};

}  // namespace zelu::cli
