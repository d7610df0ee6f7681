// The k edits the edit benches make: files picked evenly over the tree, each rewritten
// with a text that names the round, so every round changes them again.
#pragma once

#include <cstdint>
#include <fstream>
#include <vector>

#include "support/BenchTree.h"

namespace zelu::bench {

inline std::vector<int> editedFiles(int files, int edits) {
    std::vector<int> picked;
    for (int j = 0; j < edits; ++j) picked.push_back(int(std::int64_t(j) * files / edits));
    return picked;
}

inline void editLocally(const BenchTree& tree, const fs::path& root, int edits, int round) {
    for (int i : editedFiles(tree.files(), edits))
        std::ofstream(root / tree.filePath(i), std::ios::trunc)
            << "edit " << round << " of file " << i << " " << BenchTree::fileContent(i);
}

}  // namespace zelu::bench
