// zelu: the command-line client. Same controller, settings, secret store and engines as
// ZELU Desktop, without a window.
#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "ZeluVersion.h"
#include "cli/CliTexts.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/Output.h"
#include "platform/LogCategories.h"
#include "platform/linux/LogFile.h"
#include "platform/linux/ProcessHardening.h"

int main(int argc, char** argv) {
    using namespace zelu::cli;
    // Before the token is read: no core dump holds it, no other process attaches.
    const std::optional<std::string> unhardened = zelu::refuseDumpsAndTracing();
    std::vector<std::string> args(argv + 1, argv + argc);
    Invocation call;
    try {
        call = parseCommandLine(args);
    } catch (const UsageError& error) {
        if (std::find(args.begin(), args.end(), "--json") != args.end())
            std::cout << renderJson(failureJson(texts::usageError(error.what()))) << std::flush;
        std::cerr << texts::usageError(error.what()) << "\n";
        if (args.empty())
            std::cerr << "\n" << usageText();
        else
            std::cerr << texts::usageHint << "\n";
        std::cerr.flush();
        return 2;
    }
    if (call.command == Command::Help || call.command == Command::Version) return runCommand(call, std::cout, std::cerr);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(zelu::programVersion));
    // Listing the bindings reads the settings and nothing else; the shell's completion
    // asks for it at every TAB, which must not fill the log.
    if (call.command == Command::FoldersList) return runCommand(call, std::cout, std::cerr);
    zelu::installApplicationLog(QStringLiteral("zelu"), call.verbose);
    if (unhardened) qCWarning(zelu::lcApp).noquote() << "core dumps and tracing stay possible:" << QString::fromStdString(*unhardened);
    return runCommand(call, std::cout, std::cerr);
}
