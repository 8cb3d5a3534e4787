/*
 * Keeps a process-wide table from interface id to InterfaceInfo, guarded by one mutex. Only
 * pointers are stored, so each registered info must outlive its lookups, and registering an iid
 * again replaces the earlier entry.
 */
#include "automation/interfaceinfo.h"

#include <mutex>
#include <unordered_map>

namespace automation {
namespace {
struct Table {
    std::mutex mutex;
    std::unordered_map<IID, const InterfaceInfo*> byIid;
};
Table& table() {
    static Table t;
    return t;
}
} // namespace

void registerInterfaceInfo(const InterfaceInfo& info) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.byIid[info.iid] = &info;
}

const InterfaceInfo* findInterfaceInfo(REFIID iid) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const auto it = t.byIid.find(iid);
    return it == t.byIid.end() ? nullptr : it->second;
}

} // namespace automation
