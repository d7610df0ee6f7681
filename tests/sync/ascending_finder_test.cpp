// AscendingFinder answers every lookup as std::map::find does, in any order of keys.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "sync/records/AscendingFinder.h"

namespace zelu {
namespace {

TEST(AscendingFinder, AnswersAsFindDoesForKeysInAnyOrder) {
    std::map<std::string, int> map;
    for (int i = 0; i < 200; i += 2) map.emplace("k" + std::to_string(1000 + i), i);
    std::vector<std::string> keys;  // present and absent keys, before, among and after the map's
    for (int i = -5; i < 210; ++i) keys.push_back("k" + std::to_string(1000 + i));
    std::mt19937 random(7);
    std::vector<std::string> shuffled = keys;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    std::vector<std::string> repeated;  // runs forward with jumps back and far ahead
    for (std::size_t i = 0; i < keys.size(); i += 3) repeated.insert(repeated.end(), {keys[i], keys[i], keys[keys.size() - 1 - i]});
    const std::vector<std::pair<const char*, std::vector<std::string>>> orders = {
        {"ascending", keys}, {"descending", {keys.rbegin(), keys.rend()}}, {"shuffled", shuffled}, {"mixed", repeated}};
    for (const auto& [name, order] : orders) {
        SCOPED_TRACE(name);
        AscendingFinder finder(map);
        for (const std::string& key : order) {
            auto it = map.find(key);
            EXPECT_EQ(finder.find(key), it == map.end() ? nullptr : &it->second) << key;
        }
    }
    const std::map<std::string, int> empty;
    EXPECT_EQ(AscendingFinder(empty).find("k"), nullptr);
}

}  // namespace
}  // namespace zelu
