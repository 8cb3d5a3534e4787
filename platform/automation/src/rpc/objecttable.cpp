/*
 * Gives objects 64-bit ids, keyed by their IUnknown identity pointer, with a reference count for
 * each. The table holds one ComPtr per identity and caches each interface it has queried. Adding
 * the same identity again returns the same id and raises the count. A release lowers the count and
 * drops the entry when it reaches zero.
 */
#include "automation/rpc/objecttable.h"

#include <vector>

namespace automation::rpc {

std::uint64_t ObjectTable::add(IUnknown* identity) {
    const auto known = ids_.find(identity);
    if (known != ids_.end()) {
        ++entries_[known->second].references;
        return known->second;
    }
    // Ids are never reused: nextId_ only grows.
    const std::uint64_t id = nextId_++;
    Entry& e = entries_[id];
    e.identity = ComPtr<IUnknown>(identity);
    e.references = 1;
    ids_[identity] = id;
    return id;
}

IUnknown* ObjectTable::find(std::uint64_t id) const {
    const auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : it->second.identity.get();
}

std::uint32_t ObjectTable::references(std::uint64_t id) const {
    const auto it = entries_.find(id);
    return it == entries_.end() ? 0 : it->second.references;
}

// Pointers handed out are the ones the table holds, so they stay valid only while the entry
// exists.
HRESULT ObjectTable::query(std::uint64_t id, REFIID riid, void** ppv) {
    *ppv = nullptr;
    const auto it = entries_.find(id);
    if (it == entries_.end())
        return RPC_E_DISCONNECTED;
    Entry& e = it->second;
    if (riid == IID_IUnknown) {
        *ppv = e.identity.get();
        return S_OK;
    }
    if (const auto cached = e.interfaces.find(riid); cached != e.interfaces.end()) {
        *ppv = cached->second.get();
        return S_OK;
    }
    void* raw = nullptr;
    const HRESULT hr = e.identity->QueryInterface(riid, &raw);
    if (FAILED(hr) || !raw)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    // Every interface begins with IUnknown's table, so the pointer is also an IUnknown*.
    e.interfaces[riid] = ComPtr<IUnknown>::attach(static_cast<IUnknown*>(raw));
    *ppv = raw;
    return S_OK;
}

// With 3 references, releasing 2 leaves 1 and returns true, and releasing 1 more removes the entry
// and returns true. Releasing 5 from 1 also removes the entry, but returns false.
bool ObjectTable::release(std::uint64_t id, std::uint32_t count) {
    const auto it = entries_.find(id);
    if (it == entries_.end())
        return false;
    const bool fits = count <= it->second.references;
    if (fits && count < it->second.references) {
        it->second.references -= count;
        return true;
    }
    // Out of the tables before the release, which may run the object's code (and end the
    // server) and may come back here.
    Entry entry = std::move(it->second);
    ids_.erase(entry.identity.get());
    entries_.erase(it);
    entry.interfaces.clear();
    entry.identity.reset();
    return fits;
}

// Entries are moved out and the tables cleared before anything is released, so code run by a
// release sees empty tables.
void ObjectTable::releaseAll() {
    std::vector<Entry> entries;
    entries.reserve(entries_.size());
    for (auto& [id, e] : entries_)
        entries.push_back(std::move(e));
    entries_.clear();
    ids_.clear();
    for (Entry& e : entries) {
        e.interfaces.clear();
        e.identity.reset();
    }
}

} // namespace automation::rpc
