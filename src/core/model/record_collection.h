#pragma once

#include "core/model/collection_item.h"
#include "core/model/key_index.h"
#include "core/model/shared_string.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace hm {

// The ordered collection every kind of client record lives in. Items are owned, keep the order in
// which they were added, and are found through hash indexes (first match wins, as a scan from the
// front would). An item class provides:
//   static constexpr std::size_t kKeyCount;             lookup kinds; kind 0 is the identity
//   static constexpr std::array<bool, kKeyCount> kKeyFollowsIdentity;
//                                                       true where equal identities mean equal keys
//   TRecordKey Key(std::size_t kind) const;             the key of this record for a kind
//   void CopyFrom(const Item& source);                  Assign without telling the collection
//   void AdoptAsNew();                                  what Assign into a fresh record would change
// and may provide
//   void Recycle();                                     back to a new record's values, keeping the
//                                                       storage of its texts
// Indexes are built on the first lookup after a change, so reading a reply item by item costs no
// index work; a merge keeps them current as it goes.
//
// A collection that a refresh fills over and over keeps the records it lost by Recycle or to a
// merge (when the item class can recycle): Add makes them new again instead of allocating, and
// reading a reply into them reuses the storage of their texts.
template <typename Item> class TRecordCollection : public TCollectionBase
{
    using TItems = std::vector<std::unique_ptr<Item>>;
    static constexpr std::size_t kIdKind = Item::kKeyCount;

public:
    class iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Item;
        using difference_type = std::ptrdiff_t;
        using pointer = Item*;
        using reference = Item&;

        iterator() = default;
        explicit iterator(typename TItems::const_iterator it) : m_it(it) {}
        Item& operator*() const { return **m_it; }
        Item* operator->() const { return m_it->get(); }
        iterator& operator++()
        {
            ++m_it;
            return *this;
        }
        iterator operator++(int) { return iterator(m_it++); }
        friend bool operator==(const iterator& a, const iterator& b) = default;

    private:
        typename TItems::const_iterator m_it;
    };

    explicit TRecordCollection(TRecordSet* owner = nullptr) : TCollectionBase(owner) {}

    std::size_t Count() const noexcept { return m_items.size(); }
    bool empty() const noexcept { return m_items.empty(); }
    Item& operator[](std::size_t index) const { return *m_items[index]; }
    Item& Items(std::size_t index) const { return *m_items[index]; }
    iterator begin() const { return iterator(m_items.begin()); }
    iterator end() const { return iterator(m_items.end()); }
    void Reserve(std::size_t count) { m_items.reserve(count); }

    // A new empty record at the end.
    Item& Add()
    {
        Item& item = AddRecord();
        if constexpr (requires { item.project_url; }) {
            item.project_url.clear();
        }
        return item;
    }

    // A new record at the end with its project URL preset. Records of the same project share one
    // copy of the URL, also from one refresh to the next.
    Item& AddFor(std::string_view projectUrl) requires requires(Item item) { item.project_url; }
    {
        if (m_lastUrl.view() != projectUrl) {
            m_lastUrl = KnownUrl(projectUrl);
        }
        Item& item = AddRecord();
        item.project_url = m_lastUrl; // a recycled record usually has it already
        return item;
    }

    // The next spare record back as it is, when it was read from a text with this change hash for
    // the same project: a refresh skips reading a record whose text did not change. The spare
    // record after it is tried too (a record gone from the middle of the list). What is not read
    // from the text (derived states, cached links, the time of the read) starts anew, as after
    // reading the text again. Null when neither matches.
    Item* TakeUnchanged(std::string_view projectUrl, std::uint64_t readHash) requires requires(Item item)
    {
        item.project_url;
        item.Reread();
    }
    {
        for (std::size_t at = m_spareNext; at < m_spare.size() && at < m_spareNext + 2; ++at) {
            const Item& spare = *m_spare[at];
            if (spare.ReadHash() != readHash || readHash == 0 || spare.project_url.view() != projectUrl) {
                continue;
            }
            std::swap(m_spare[at], m_spare[m_spareNext]);
            std::unique_ptr<Item> kept = std::move(m_spare[m_spareNext++]);
            kept->Reread();
            kept->m_id = NextRecordNumber();
            kept->updated = true;
            Item& item = *m_items.emplace_back(std::move(kept));
            item.m_collection = this;
            ItemChanged();
            ++m_takenUnchanged;
            return &item;
        }
        return nullptr;
    }
    // Records taken back unchanged since the collection was last emptied (for tests).
    std::size_t TakenUnchanged() const noexcept { return m_takenUnchanged; }

    // The first record with the identity of `item`.
    Item* FindMatch(const Item& item) const { return FindByKey(0, item.Key(0)); }
    // The same, taking `projectUrl` for the item's own project URL (the last part of its identity).
    Item* FindMatchFor(const Item& item, std::string_view projectUrl) const
    {
        TRecordKey key = item.Key(0);
        key.ReplaceLast(projectUrl);
        return FindByKey(0, key);
    }

    Item* FindByID(std::uint64_t id) const
    {
        EnsureIndex(kIdKind, m_items.size());
        const std::size_t at = m_indexes[kIdKind].Find(TKeyIndex::Mix(id), [&](std::size_t position) {
            return position < m_items.size() && m_items[position]->ID() == id;
        });
        return at == TKeyIndex::npos ? nullptr : m_items[at].get();
    }
    // Whether the record with that ID is still in this collection.
    bool Contains(std::uint64_t id) const { return FindByID(id) != nullptr; }

    void ClearUpdated() noexcept
    {
        for (auto& item : m_items) {
            item->updated = false;
        }
    }

    // Deletes every record whose `updated` is false, keeping the order of the rest. Answers how
    // many went.
    std::size_t PurgeStale()
    {
        const auto kept =
            std::remove_if(m_items.begin(), m_items.end(), [](const auto& item) { return !item->updated; });
        const auto removed = static_cast<std::size_t>(m_items.end() - kept);
        m_items.erase(kept, m_items.end());
        if (removed > 0) {
            ItemsRemoved();
        }
        return removed;
    }

    // Deletes every record, the ones kept for reuse too.
    void Clear()
    {
        m_spare.clear();
        m_spareNext = 0;
        m_takenUnchanged = 0;
        if (!m_items.empty()) {
            m_items.clear();
            ItemsRemoved();
        }
    }

    // Empties the collection as Clear does, but keeps the records for the next Adds when the item
    // class can recycle them.
    void Recycle()
    {
        if (m_items.empty()) {
            return;
        }
        KeepForReuse(m_items.size());
        m_items.clear();
        ItemsRemoved();
    }

    // Records kept for reuse (for tests).
    std::size_t SpareCount() const noexcept { return m_spare.size() - m_spareNext; }

    // Deletes one record of this collection (found from the back: usually the last one added).
    void Delete(const Item& item)
    {
        for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
            if (it->get() == &item) {
                m_items.erase(std::next(it).base());
                ItemsRemoved();
                return;
            }
        }
    }

    // The merge: every record of `source`, in order, is assigned into the first record here with
    // the same identity, or else appended (the record itself moves over, adjusted as an assign into
    // a fresh record would leave it). `source` is empty afterwards; records here that nothing
    // matched are left as they are.
    void Assign(TRecordCollection& source)
    {
        if (&source == this) {
            return;
        }
        ResetCaches();
        const std::size_t incoming = source.m_items.size();
        m_items.reserve(m_items.size() + incoming);
        EnsureIndex(0, m_items.size() + incoming);
        for (std::size_t kind = 1; kind <= kIdKind; ++kind) {
            if (!m_indexes[kind].HasRoomFor(m_items.size() + incoming)) {
                m_validIndexes &= ~(1u << kind);
            }
        }
        std::size_t done = 0;
        std::size_t next = 0; // where the record after the last one matched is
        try {
            for (; done < incoming; ++done) {
                if (source.m_items[done]) {
                    next = MergeOne(source.m_items[done], next);
                }
            }
        } catch (...) {
            source.m_items.erase(source.m_items.begin(), source.m_items.begin() + static_cast<std::ptrdiff_t>(done));
            source.ItemsRemoved();
            ItemChanged();
            throw;
        }
        source.KeepForReuse(incoming);
        source.m_items.clear();
        source.ItemsRemoved();
        ++m_stamp;
    }

protected:
    Item* FindByKey(std::size_t kind, const TRecordKey& key) const
    {
        const std::size_t at = FindPosition(kind, key);
        return at == TKeyIndex::npos ? nullptr : m_items[at].get();
    }

    std::size_t FindPosition(std::size_t kind, const TRecordKey& key) const
    {
        EnsureIndex(kind, m_items.size());
        return m_indexes[kind].Find(key.Hash(), [&](std::size_t position) {
            return position < m_items.size() && m_items[position]->Key(kind) == key;
        });
    }

private:
    static constexpr bool kRecyclable = requires(Item & item) { item.Recycle(); };

    // A new record at the end: the next spare one, recycled, or a new one. Spare records are taken
    // in the order they were kept, so a refresh reads each record into the one that held the same
    // record the time before (its texts fit, its project URL is the same). A spare record keeps its
    // project URL for the caller to replace: a copy shared with the desktop's records is then not
    // counted down and up again from the refresh's thread for every record of every refresh.
    Item& AddRecord()
    {
        std::unique_ptr<Item> fresh;
        if constexpr (kRecyclable) {
            if (m_spareNext < m_spare.size()) {
                fresh = std::move(m_spare[m_spareNext++]);
                if constexpr (requires { fresh->project_url; }) {
                    TSharedString url = std::move(fresh->project_url);
                    fresh->Recycle();
                    fresh->project_url = std::move(url);
                } else {
                    fresh->Recycle();
                }
                fresh->m_readHash = 0;
                fresh->m_id = NextRecordNumber();
                fresh->updated = true;
            }
        }
        if (!fresh) {
            fresh = std::make_unique<Item>();
        }
        Item& item = *m_items.emplace_back(std::move(fresh));
        item.m_collection = this;
        ItemChanged();
        return item;
    }

    // The copy of a project URL that this collection's records share.
    TSharedString KnownUrl(std::string_view projectUrl)
    {
        for (const TSharedString& url : m_urls) {
            if (url.view() == projectUrl) {
                return url;
            }
        }
        constexpr std::size_t kKnownUrls = 64;
        if (m_urls.size() >= kKnownUrls) {
            m_urls.erase(m_urls.begin());
        }
        return m_urls.emplace_back(projectUrl);
    }

    // Moves the records still held (the merge leaves gaps where records moved over) to the front
    // of the spare ones, in their order, ahead of spare ones left from before; the spare ones never
    // outnumber the `count` records the collection just held.
    void KeepForReuse(std::size_t count) noexcept
    {
        if constexpr (kRecyclable) {
            m_spare.erase(m_spare.begin(), m_spare.begin() + static_cast<std::ptrdiff_t>(m_spareNext));
            m_spareNext = 0;
            m_takenUnchanged = 0;
            const std::size_t older = m_spare.size();
            try {
                m_spare.reserve(older + m_items.size());
            } catch (...) {
                return;
            }
            for (auto& item : m_items) {
                if (item) {
                    m_spare.push_back(std::move(item));
                }
            }
            std::rotate(m_spare.begin(), m_spare.begin() + static_cast<std::ptrdiff_t>(older), m_spare.end());
            if (m_spare.size() > count) {
                m_spare.resize(count);
            }
        }
    }

    std::uint64_t HashOf(std::size_t kind, const Item& item) const
    {
        return kind == kIdKind ? TKeyIndex::Mix(item.ID()) : item.Key(kind).Hash();
    }

    bool IndexInsert(std::size_t kind, std::size_t position) const
    {
        const Item& item = *m_items[position];
        if (kind == kIdKind) {
            return m_indexes[kind].Insert(HashOf(kind, item), position, [](std::size_t) { return false; });
        }
        const TRecordKey key = item.Key(kind);
        return m_indexes[kind].Insert(key.Hash(), position,
                                      [&](std::size_t other) { return m_items[other]->Key(kind) == key; });
    }

    void EnsureIndex(std::size_t kind, std::size_t room) const
    {
        const unsigned bit = 1u << kind;
        if ((m_validIndexes & bit) != 0 && m_indexes[kind].HasRoomFor(room)) {
            return;
        }
        // Room for as many again: a merge of a refresh's records keeps the index instead of
        // leaving it to be built anew at the next lookup.
        m_indexes[kind].Reset(std::max(room, 2 * m_items.size()));
        for (std::size_t position = 0; position < m_items.size(); ++position) {
            IndexInsert(kind, position);
        }
        m_validIndexes |= bit;
    }

    // The position of the record `from` was merged into (the one that took it, or its place at the
    // end) plus one. `next` is where the record after the last one merged is: when that record
    // took the same text at its last merge (same read hash, same project), or has the same
    // identity, it is the match with no lookup (a refresh brings its records in the order of the
    // last one; records here have identities of their own, as every merge keeps them). A record
    // whose text is the one its match took last time is not copied again.
    std::size_t MergeOne(std::unique_ptr<Item>& from, std::size_t next)
    {
        std::size_t at = TKeyIndex::npos;
        if constexpr (requires { from->project_url; }) {
            if (from->m_readHash != 0 && next < m_items.size() && m_items[next]->m_readHash == from->m_readHash &&
                m_items[next]->project_url == from->project_url) {
                at = next;
            }
        }
        if (at == TKeyIndex::npos) {
            const TRecordKey key = from->Key(0);
            if constexpr (requires { from->project_url; }) {
                // Where this record went the last time, or after the last match.
                for (const std::size_t guess : {std::size_t(from->m_mergedAt), next}) {
                    if (guess < m_items.size() && m_items[guess]->Key(0) == key) {
                        at = guess;
                        break;
                    }
                }
            }
            if (at == TKeyIndex::npos) {
                at = FindPosition(0, key);
            }
        }
        if (at != TKeyIndex::npos) {
            from->m_mergedAt = static_cast<std::uint32_t>(std::min<std::size_t>(at, UINT32_MAX));
            Item* match = m_items[at].get();
            if constexpr (requires { match->TakeSame(*from); }) {
                if (from->m_readHash != 0 && match->m_readHash == from->m_readHash) {
                    match->TakeSame(*from); // nothing that an index hashes can have changed
                    return at + 1;
                }
            }
            std::array<std::uint64_t, Item::kKeyCount> before{};
            for (std::size_t kind = 1; kind < Item::kKeyCount; ++kind) {
                if (!Item::kKeyFollowsIdentity[kind]) {
                    before[kind] = HashOf(kind, *match);
                }
            }
            match->CopyFrom(*from);
            match->m_readHash = from->m_readHash;
            for (std::size_t kind = 1; kind < Item::kKeyCount; ++kind) {
                if (!Item::kKeyFollowsIdentity[kind] && before[kind] != HashOf(kind, *match)) {
                    m_validIndexes &= ~(1u << kind);
                }
            }
            return at + 1;
        }
        Item& item = *from;
        item.m_collection = this;
        item.m_id = NextRecordNumber();
        item.AdoptAsNew();
        m_items.push_back(std::move(from)); // room was reserved: does not throw
        for (std::size_t kind = 0; kind <= kIdKind; ++kind) {
            const unsigned bit = 1u << kind;
            if ((m_validIndexes & bit) != 0 && !IndexInsert(kind, m_items.size() - 1)) {
                m_validIndexes &= ~bit;
            }
        }
        return m_items.size();
    }

    TItems m_items;
    TItems m_spare;
    std::size_t m_spareNext = 0; // spare records before this one were taken
    std::size_t m_takenUnchanged = 0;
    mutable std::array<TKeyIndex, kIdKind + 1> m_indexes;
    TSharedString m_lastUrl;
    std::vector<TSharedString> m_urls;
};

} // namespace hm
