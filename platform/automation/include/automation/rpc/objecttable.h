#pragma once
// The objects that one connection's peer holds: each reference handed to the peer is counted
// here, and the peer gives them back with release messages. When the connection ends, every
// object that the peer still held is released.

#include "automation/unknwn.h"

#include <cstdint>
#include <unordered_map>

namespace automation::rpc {

class ObjectTable {
public:
    ObjectTable() = default;
    ObjectTable(const ObjectTable&) = delete;
    ObjectTable& operator=(const ObjectTable&) = delete;
    ~ObjectTable() { releaseAll(); }

    // Counts one more reference of the peer to the object whose identity (its IUnknown) this
    // is, and gives the object's id on this connection: the same id for the same identity.
    std::uint64_t add(IUnknown* identity);

    // The identity of an object that the peer holds; nullptr for an unknown id.
    IUnknown* find(std::uint64_t id) const;
    // The object seen as riid (what QueryInterface gives, kept while the peer holds the object):
    // S_OK, E_NOINTERFACE, or RPC_E_DISCONNECTED for an unknown id.
    HRESULT query(std::uint64_t id, REFIID riid, void** ppv);

    // Gives back count references; the object is released when the peer holds none. false for
    // an unknown id or more references than the peer holds (then it gives back what it holds).
    bool release(std::uint64_t id, std::uint32_t count);
    // Releases every object that the peer holds.
    void releaseAll();

    std::size_t size() const { return entries_.size(); }
    std::uint32_t references(std::uint64_t id) const;

private:
    struct Entry {
        ComPtr<IUnknown> identity;
        std::uint32_t references = 0;
        std::unordered_map<IID, ComPtr<IUnknown>> interfaces;
    };

    std::unordered_map<std::uint64_t, Entry> entries_;
    std::unordered_map<IUnknown*, std::uint64_t> ids_;
    std::uint64_t nextId_ = 1;
};

} // namespace automation::rpc
