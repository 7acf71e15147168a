// The names of one directory, found without regard to ASCII case: the listing cache's index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

/// Whether two names are equal once ASCII letters are folded to lower case.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

/// For every name that entries of a directory fold to, the first of those entries in the order
/// they were added and how many there are. Lookups, additions and removals take constant time
/// on average, whatever the number of names; memory is about 40 bytes a name plus the names'
/// own bytes (the names back to back in one text, an open-addressed table of indexes), so a
/// directory of a million names fits in some tens of megabytes. Not safe for concurrent use.
class tcNameIndex {
public:
    struct tcFound {
        std::string_view first;  ///< the first entry added that folds like the name; empty: none
        std::uint32_t alike = 0; ///< how many entries fold like it
    };

    /// The entries that fold like name. The view is valid until the next change.
    tcFound Find(std::string_view name) const;

    /// Counts one entry more (as readdir gives them): the first of its folded name stays first.
    void Add(std::string_view onDisk);

    /// Adds a name that no entry folds like yet and answers true; false, changing nothing, when
    /// one does.
    bool AddNew(std::string_view onDisk);

    /// Removes onDisk when it is the only entry that folds like it and answers true; false,
    /// changing nothing, when it is not there or is one of several alike.
    bool RemoveOnly(std::string_view onDisk);

    /// How many folded names the index holds.
    std::size_t Size() const { return live_; }

    /// Makes room for names folded names without growing again.
    void Reserve(std::size_t names);

private:
    struct tcSlot {
        std::uint32_t offset = 0; ///< of the name in text_
        std::uint32_t length = 0;
        std::uint32_t alike = 0; ///< 0: removed
        std::uint32_t hash = 0;  ///< of the folded name
    };
    static constexpr std::uint32_t EMPTY = 0;
    static constexpr std::uint32_t REMOVED = 0xFFFFFFFF;
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

    std::string_view NameOf(const tcSlot& slot) const {
        return std::string_view(text_).substr(slot.offset, slot.length);
    }
    /// The bucket holding name, or NONE; free receives the first bucket a new name may take.
    std::size_t Locate(std::string_view name, std::uint32_t hash, std::size_t& free) const;
    /// The slot of onDisk's folded name, added (alike 0) when missing.
    tcSlot& Slot(std::string_view onDisk);
    /// Rebuilds the table for at least names names, leaving out removed slots and their bytes.
    void Rebuild(std::size_t names);

    std::string text_;                   ///< every slot's name, back to back
    std::vector<tcSlot> slots_;          ///< in the order the names were added
    std::vector<std::uint32_t> buckets_; ///< EMPTY, REMOVED or a slot's index + 1
    std::size_t live_ = 0;               ///< slots not removed
    std::size_t removed_ = 0;            ///< buckets marked REMOVED
};

} // namespace host
