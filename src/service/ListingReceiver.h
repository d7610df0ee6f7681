// ListingReceiver: takes the entries of a remote listing one at a time, in list order,
// while the reply is decoded, so that a caller can keep them in a form of its own
// instead of a whole vector of records first.
//
// restart() voids everything taken so far: the reply named its entries again (the later
// member counts), or an entry was bad (the reply then fails as a whole). When the
// listing ends in an error, what was taken is void as well. expect() passes on the
// reply's own count of its entries when it comes before them: a hint for taking room at
// once, which nothing may rely on.
//
//   struct Count : ListingReceiver {
//       std::size_t n = 0;
//       void take(RemoteEntry&&) override { ++n; }
//       void restart() override { n = 0; }
//   };
#pragma once

#include <cstddef>

#include "service/WireRecords.h"

namespace zelu {

class ListingReceiver {
public:
    virtual ~ListingReceiver() = default;
    virtual void take(RemoteEntry&& entry) = 0;
    virtual void restart() = 0;
    virtual void expect(std::size_t entries) { (void)entries; }
};

}  // namespace zelu
