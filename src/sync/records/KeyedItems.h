// KeyedItems: the items of one view of a pass in one sorted array, each under its key,
// with the view's texts in a TextArena it owns.
//
// A view is filled once and then only read (or thinned out), so a sorted array serves
// where a tree of nodes would cost a heap block and three pointers per item. Iteration
// gives (key, item) pairs in key order, as a std::map would.
//
//   KeyedItems<LocalItem> items;
//   items.add(items.keep(key), item);   // in any order
//   items.settle(preferred);            // sorts; of items under one key, keeps the preferred
//   if (const LocalItem* found = items.find("a/b.txt")) ...
#pragma once

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "sync/records/TextArena.h"

namespace zelu {

template <class Item>
class KeyedItems {
public:
    using key_type = std::string_view;
    using mapped_type = Item;
    using value_type = std::pair<std::string_view, Item>;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    std::less<std::string_view> key_comp() const { return {}; }

    std::string_view keep(std::string_view text) { return text_.keep(text); }
    void add(std::string_view key, Item item) { items_.emplace_back(key, std::move(item)); }
    void reserve(std::size_t items) { items_.reserve(items); }

    // Sorts by key; where several items share a key, keeps the first by `before(a, b)`
    // (a strict order on (key, item) pairs of one key); `onDropped(key, kept, dropped)`
    // hears of each one left out.
    template <class Before, class OnDropped>
    void settle(Before before, OnDropped onDropped) {
        auto less = [&](const value_type& a, const value_type& b) {
            return a.first != b.first ? a.first < b.first : before(a, b);
        };
        // A listing in key order, or a manifest, arrives sorted as a rule.
        if (!std::is_sorted(items_.begin(), items_.end(), less)) std::sort(items_.begin(), items_.end(), less);
        auto kept = items_.begin();
        for (auto it = items_.begin(); it != items_.end(); ++it) {
            if (it != items_.begin() && it->first == (kept - 1)->first) {
                onDropped(it->first, (kept - 1)->second, it->second);
                continue;
            }
            if (kept != it) *kept = std::move(*it);
            ++kept;
        }
        // The array keeps its capacity: shrinking it would hold two copies at once, while
        // the pass's other views are in memory.
        items_.erase(kept, items_.end());
    }

    // Sorts by key; of items under one key, keeps the one added last (as a map's
    // insert_or_assign would).
    void settleKeepingLast() {
        auto less = [](const value_type& a, const value_type& b) { return a.first < b.first; };
        if (!std::is_sorted(items_.begin(), items_.end(), less)) std::stable_sort(items_.begin(), items_.end(), less);
        auto kept = items_.begin();
        for (auto it = items_.begin(); it != items_.end(); ++it) {
            if (it + 1 != items_.end() && (it + 1)->first == it->first) continue;
            if (kept != it) *kept = std::move(*it);
            ++kept;
        }
        items_.erase(kept, items_.end());
    }

    // Drops every item; texts already kept stay in the arena.
    void clearItems() { items_.clear(); }
    // The same, and lets go of the array too.
    void releaseItems() { std::vector<value_type>().swap(items_); }

    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }

    const_iterator lower_bound(std::string_view key) const { return lower_bound(key, begin()); }
    // The same, searched onward from `from`, before which every key is less than `key`: a
    // few steps when the answer is near, as it is for keys met in ascending order.
    const_iterator lower_bound(std::string_view key, const_iterator from) const {
        for (int steps = 0; steps < 8 && from != end(); ++steps, ++from)
            if (!(from->first < key)) return from;
        return std::lower_bound(from, end(), key,
                                [](const value_type& item, std::string_view k) { return item.first < k; });
    }
    const Item* find(std::string_view key) const {
        auto it = lower_bound(key);
        return it != items_.end() && it->first == key ? &it->second : nullptr;
    }
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    const Item& at(std::string_view key) const {
        if (const Item* found = find(key)) return *found;
        throw std::out_of_range("no item under this key");
    }

    // Removes every (key, item) for which `drop` holds; the rest keep their order.
    template <class Drop>
    void eraseIf(Drop drop) {
        std::erase_if(items_, [&](const value_type& item) { return drop(item.first, item.second); });
    }

private:
    std::vector<value_type> items_;
    TextArena text_;
};

}  // namespace zelu
