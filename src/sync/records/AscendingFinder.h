// AscendingFinder: lookups in a sorted map for keys that come in ascending order, as
// when one view of a pass is walked and another is looked up at each of its keys. Each
// lookup steps on from where the last one ended, a compare or two instead of a search
// from the root; a key behind the last one, or far ahead of it, gets an ordinary search,
// so any order of keys is answered correctly and costs at most a few steps more.
//
//   AscendingFinder localAt(localView);
//   for (const auto& [key, item] : remote.items)
//       if (const LocalEntry* local = localAt.find(key)) ...
#pragma once

#include <iterator>

namespace zelu {

template <class Map>
class AscendingFinder {
public:
    explicit AscendingFinder(const Map& map) : map_(map), at_(map.begin()) {}

    const typename Map::mapped_type* find(const typename Map::key_type& key) {
        const auto less = map_.key_comp();
        if (at_ != map_.begin() && !less(std::prev(at_)->first, key)) {
            at_ = map_.lower_bound(key);  // behind the last key
        } else {
            int steps = 0;
            while (at_ != map_.end() && less(at_->first, key) && ++steps <= kSteps) ++at_;
            if (steps > kSteps) at_ = map_.lower_bound(key);
        }
        return at_ != map_.end() && !less(key, at_->first) ? &at_->second : nullptr;
    }

private:
    static constexpr int kSteps = 8;
    const Map& map_;
    typename Map::const_iterator at_;
};

}  // namespace zelu
