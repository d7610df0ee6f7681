// The rotated log file: bounded, private, and shared by two writers (the desktop
// program and the command line) without losing or splitting lines.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <QFile>
#include <QTemporaryDir>

#include "platform/linux/LogFile.h"

using namespace zelu;
namespace fs = std::filesystem;

namespace {

// Appends numbered lines through RotatingLogFile and reads the files back to check size, order,
// completeness and permissions. The lines have a fixed layout, so a number can be cut out by
// position and a whole line compared with the one written. Files are read from the highest suffix
// down to the plain name, which gives the lines from oldest to newest.
std::vector<std::string> linesOf(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// With a one-letter writer a line is 37 bytes including the newline, and its four digits start at
// index 7. The substr(7, 4) calls below depend on that.
QByteArray numbered(const char* writer, int n) {
    return QByteArray(writer) + " line " + QByteArray::number(n).rightJustified(4, '0') + " " + QByteArray(24, 'x') + "\n";
}

}  // namespace

TEST(LogFile, RotatesWithinItsBoundAndKeepsTheNewestLines) {
    QTemporaryDir dir;
    const fs::path path = fs::path(dir.path().toStdString()) / "state" / "zelu" / "zelu.log";
    // 200 lines of 37 bytes are 7400 bytes, far more than three files of about 1000 can hold, so
    // the oldest lines must be dropped. The two parent folders do not exist yet.
    RotatingLogFile log(QString::fromStdString(path.string()), 1000, 2);
    for (int n = 0; n < 200; ++n) log.append(numbered("a", n));

    EXPECT_TRUE(fs::exists(path.string() + ".1"));
    EXPECT_TRUE(fs::exists(path.string() + ".2"));
    EXPECT_FALSE(fs::exists(path.string() + ".3"));
    std::uintmax_t total = 0;
    for (const std::string& name : {path.string(), path.string() + ".1", path.string() + ".2"}) {
        // The 64 bytes of slack leave room for one 37-byte line across the limit.
        EXPECT_LT(fs::file_size(name), 1000u + 64u) << name;
        total += fs::file_size(name);
    }
    EXPECT_LT(total, 3u * 1064u);
    // Oldest file first, the lines run on without a gap up to the last one written.
    std::vector<std::string> kept;
    for (const std::string& name : {path.string() + ".2", path.string() + ".1", path.string()})
        for (const std::string& line : linesOf(name)) kept.push_back(line);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back() + "\n", numbered("a", 199).toStdString());
    // How many lines survive is left open; from the first kept number on, each must follow the one
    // before.
    const int first = std::stoi(kept.front().substr(7, 4));
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i] + "\n", numbered("a", first + int(i)).toStdString());

    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask leaves only the permission bits: the file and its folder are open to the owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(LogFile, TwoWritersRotateOnceAndLoseNoLine) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/zelu.log";
    // Two separate objects on one path, so each must cope with a rotation done by the other. Nine
    // older files are plenty, so no line may be dropped for age.
    RotatingLogFile desktop(path, 1500, 9), cli(path, 1500, 9);
    for (int n = 0; n < 60; ++n) {
        desktop.append(numbered("d", n));
        cli.append(numbered("c", n));
    }
    // Every line is in exactly one file, whole, and each writer's lines keep their order.
    std::map<std::string, int> seen;
    std::map<char, int> last{{'d', -1}, {'c', -1}};
    for (int n = 9; n >= 0; --n) {
        const QString name = n == 0 ? path : path + "." + QString::number(n);
        // A file that does not exist simply gives no lines.
        for (const std::string& line : linesOf(name.toStdString())) {
            ++seen[line];
            ASSERT_EQ(line.size(), numbered("d", 0).size() - 1) << line;
            const int number = std::stoi(line.substr(7, 4));
            EXPECT_GT(number, last[line[0]]) << line;
            last[line[0]] = number;
        }
    }
    EXPECT_EQ(seen.size(), 120u);
    for (const auto& [line, count] : seen) EXPECT_EQ(count, 1) << line;
    // 120 lines of 37 bytes are 4440 bytes, and 40 whole lines fit into 1500, so about three files
    // are enough. Writers that each rotated on their own count would go further.
    EXPECT_FALSE(QFile::exists(path + ".4")) << "rotated more often than the size asks";
}
