// zelu: the command-line client. Same controller, settings, secret store and engines as
// ZELU Desktop, without a window.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "ZeluVersion.h"
#include "cli/CliTexts.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/Output.h"
#include "platform/linux/LogFile.h"

int main(int argc, char** argv) {
    using namespace zelu::cli;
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
    zelu::installApplicationLog(QStringLiteral("zelu"), call.verbose);
    return runCommand(call, std::cout, std::cerr);
}
