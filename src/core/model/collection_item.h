#pragma once

#include <cstdint>

namespace hm {

class TRecordSet;

// A number no other item and no other collection state ever gets (process-wide).
std::uint64_t NextRecordNumber() noexcept;

// What every record collection shares, whatever its item class: the container that owns it, the
// generation that cached links between records are checked against, and the validity of its
// lookup indexes.
class TCollectionBase
{
public:
    explicit TCollectionBase(TRecordSet* owner) noexcept : m_owner(owner) {}
    virtual ~TCollectionBase() = default;
    TCollectionBase(const TCollectionBase&) = delete;
    TCollectionBase& operator=(const TCollectionBase&) = delete;

    TRecordSet* Owner() const noexcept { return m_owner; }
    // Changes whenever an item leaves the collection (deleted, purged, cleared, or moved away by a
    // merge). A link resolved at one generation is good as long as the generation stays; values
    // are unique across all collections, so a link can never be mistaken as resolved here.
    std::uint64_t Generation() const noexcept { return m_generation; }
    // Changes with every change the collection sees (items added, read, assigned or removed).
    std::uint64_t Stamp() const noexcept { return m_stamp; }

    // Items call this when they read or assign fields that the lookups use, so the indexes are
    // rebuilt before the next lookup. Code that writes identity fields of an item directly must
    // call it too.
    void ItemChanged() noexcept
    {
        m_validIndexes = 0;
        ++m_stamp;
    }

protected:
    void ItemsRemoved() noexcept
    {
        m_generation = NextRecordNumber();
        ItemChanged();
        ResetCaches();
    }
    // Derived totals cached by a collection are dropped here.
    virtual void ResetCaches() noexcept {}

    mutable unsigned m_validIndexes = 0; // one bit per lookup index, set once it is built
    std::uint64_t m_stamp = 0;

private:
    TRecordSet* m_owner;
    std::uint64_t m_generation = NextRecordNumber();
};

// The part of a record that its collection manages: a unique ID, the "updated" mark of the merge,
// and the collection the record lives in (none while it stands alone).
class TCollectionItem
{
public:
    TCollectionItem() noexcept : m_id(NextRecordNumber()) {}
    TCollectionItem(const TCollectionItem&) = delete;
    TCollectionItem& operator=(const TCollectionItem&) = delete;

    std::uint64_t ID() const noexcept { return m_id; }
    TCollectionBase* Collection() const noexcept { return m_collection; }
    TRecordSet* Container() const noexcept { return m_collection ? m_collection->Owner() : nullptr; }

    // Set when the record is created or assigned; the merge deletes records left false.
    bool updated = true;

    // The change hash of the text a refresh read the record from (never 0); 0 when it is not known.
    std::uint64_t ReadHash() const noexcept { return m_readHash; }
    void SetReadHash(std::uint64_t hash) noexcept { m_readHash = hash; }

protected:
    ~TCollectionItem() = default;
    void NotifyChanged() noexcept
    {
        if (m_collection != nullptr) {
            m_collection->ItemChanged();
        }
    }

private:
    template <typename> friend class TRecordCollection;

    // Where the record a merge last assigned this one into stood in its collection: a refresh reads
    // each task into the record that held it the time before, so the next merge looks there first.
    std::uint32_t m_mergedAt = UINT32_MAX;
    std::uint64_t m_id;
    TCollectionBase* m_collection = nullptr;
    std::uint64_t m_readHash = 0;
};

} // namespace hm
