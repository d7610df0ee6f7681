// Internal helpers shared by the Store's source files: the item column list, reading an
// item row, etag and clock values.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "Crypto.h"
#include "Database.h"
#include "Store.h"

namespace zelu::testserver {

#define ZELU_ITEM_COLUMNS "id, owner, parent, name, kind, size, mtime_ns, etag, blob"

inline Item readItem(const Statement& st, int first = 0) {
    Item item;
    item.id = st.int64(first);
    item.owner = st.text(first + 1);
    if (!st.isNull(first + 2)) item.parent = st.int64(first + 2);
    item.name = st.text(first + 3);
    item.kind = st.text(first + 4);
    item.size = st.int64(first + 5);
    item.mtimeNs = st.int64(first + 6);
    item.etag = st.text(first + 7);
    item.blob = st.optionalText(first + 8);
    return item;
}

inline std::string newETag() { return randomHex(8); }

inline std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace zelu::testserver
