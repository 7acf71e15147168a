// The case-blind index of a directory's names: open addressing over slots in insertion order.
#include "platform/posix/name_index.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace host {
namespace {

char FoldChar(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// FNV-1a over the folded bytes.
std::uint32_t FoldedHash(std::string_view name) {
    // Hashing the folded bytes gives "README" and "readme" the same hash, so both start probing at
    // the same bucket.
    std::uint32_t hash = 2166136261u;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(FoldChar(c));
        hash *= 16777619u;
    }
    return hash;
}

} // namespace

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldChar(a[i]) != FoldChar(b[i]))
            return false;
    return true;
}

// Linear probing from hash & mask, which needs a power-of-two bucket count. free only matters when
// NONE is returned, and stays NONE itself while there are no buckets.
std::size_t tcNameIndex::Locate(std::string_view name, std::uint32_t hash,
                                std::size_t& free) const {
    free = NONE;
    if (buckets_.empty())
        return NONE;
    const std::size_t mask = buckets_.size() - 1;
    // Rebuild keeps at least half the buckets EMPTY, so every probe ends.
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint32_t bucket = buckets_[i];
        if (bucket == EMPTY) {
            if (free == NONE)
                free = i;
            return NONE;
        }
        // A removed bucket must not end the probe, since the name may have been placed beyond it
        // while it was taken.
        if (bucket == REMOVED) {
            if (free == NONE)
                free = i;
            continue;
        }
        const tcSlot& slot = slots_[bucket - 1];
        if (slot.hash == hash && EqualIgnoringCase(NameOf(slot), name))
            return i;
    }
}

tcNameIndex::tcFound tcNameIndex::Find(std::string_view name) const {
    std::size_t free;
    const std::size_t at = Locate(name, FoldedHash(name), free);
    if (at == NONE)
        return {};
    const tcSlot& slot = slots_[buckets_[at] - 1];
    return {NameOf(slot), slot.alike};
}

void tcNameIndex::Reserve(std::size_t names) {
    // Removed buckets count as used because only EMPTY ends a probe. With 16 buckets and none
    // removed, 7 names fit (14 < 16) and 8 cause a rebuild.
    if ((names + removed_) * 2 >= buckets_.size())
        Rebuild(names);
}

tcNameIndex::tcSlot& tcNameIndex::Slot(std::string_view onDisk) {
    // Must come before Locate: a rebuild renumbers buckets and slots, which would leave free
    // stale.
    Reserve(live_ + 1);
    const std::uint32_t hash = FoldedHash(onDisk);
    std::size_t free;
    if (const std::size_t at = Locate(onDisk, hash, free); at != NONE)
        return slots_[buckets_[at] - 1];
    if (buckets_[free] == REMOVED)
        --removed_;
    // The offset is the text's length before the append. alike stays 0 until the caller counts the
    // entry, and a rebuild before that would discard the slot.
    slots_.push_back({static_cast<std::uint32_t>(text_.size()),
                      static_cast<std::uint32_t>(onDisk.size()), 0, hash});
    text_.append(onDisk);
    buckets_[free] = static_cast<std::uint32_t>(slots_.size());
    ++live_;
    return slots_.back();
}

void tcNameIndex::Add(std::string_view onDisk) {
    ++Slot(onDisk).alike;
}

bool tcNameIndex::AddNew(std::string_view onDisk) {
    tcSlot& slot = Slot(onDisk);
    // Nonzero means Slot found an existing name, as a slot it has just added still has 0.
    if (slot.alike != 0)
        return false;
    slot.alike = 1;
    return true;
}

bool tcNameIndex::RemoveOnly(std::string_view onDisk) {
    std::size_t free;
    const std::size_t at = Locate(onDisk, FoldedHash(onDisk), free);
    if (at == NONE)
        return false;
    tcSlot& slot = slots_[buckets_[at] - 1];
    // The spelling must match exactly, so "README" does not remove a stored "Readme".
    if (slot.alike != 1 || NameOf(slot) != onDisk)
        return false;
    // The slot and its text stay in place until the next rebuild skips them.
    slot.alike = 0;
    buckets_[at] = REMOVED;
    ++removed_;
    --live_;
    return true;
}

void tcNameIndex::Rebuild(std::size_t names) {
    // A third full at most after a rebuild: as many additions or removals again as there are
    // names come before the next one, so rebuilding costs constant time per change.
    names = std::max(names, live_);
    // For example, 100 names ask for 300 buckets and get 512.
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(16, names * 3));
    std::string text;
    std::vector<tcSlot> slots;
    // Estimates the surviving bytes from the share of live slots; the zero check also avoids
    // dividing by zero on the first build.
    text.reserve(live_ == 0 ? 0 : text_.size() * live_ / slots_.size());
    slots.reserve(names);
    std::vector<std::uint32_t> buckets(size, EMPTY);
    const std::size_t mask = size - 1;
    for (const tcSlot& slot : slots_) {
        if (slot.alike == 0)
            continue;
        tcSlot moved = slot;
        moved.offset = static_cast<std::uint32_t>(text.size());
        // NameOf still reads the old text_, so the members are replaced only after the loop.
        text.append(NameOf(slot));
        slots.push_back(moved);
        std::size_t i = moved.hash & mask;
        // No names are compared here, because live slots already differ in folded name.
        while (buckets[i] != EMPTY)
            i = (i + 1) & mask;
        buckets[i] = static_cast<std::uint32_t>(slots.size());
    }
    text_ = std::move(text);
    slots_ = std::move(slots);
    buckets_ = std::move(buckets);
    removed_ = 0;
}

} // namespace host
