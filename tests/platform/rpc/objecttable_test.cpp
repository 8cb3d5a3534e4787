/*
 * Tests ObjectTable, which gives each object identity handed to a peer a numeric id and counts the
 * references the peer holds, and hostOfMachineName, which takes the host out of a machine name.
 * Tracked objects count their destructions into an int owned by the test, so each test sees
 * exactly when the table lets go of the last reference. One test reenters the table from a
 * destructor, to check that a release running inside another release leaves the table consistent.
 */
#include "automation/comobject.h"
#include "automation/rpc/endpoint.h"
#include "automation/rpc/objecttable.h"
#include "testsupport/stubs.h"

#include <gtest/gtest.h>

using namespace automation::rpc;

namespace {

// An object that records its death, and that can run code when it dies.
class Tracked final : public testsupport::NoDispatch<automation::ComObject<IDispatch>> {
public:
    // deaths_ points at a counter owned by the test, which has to outlive the object.
    explicit Tracked(int* deaths) : deaths_(deaths) {}
    // The destructor counts first and then runs onDeath, so a test can act on the table while a
    // release is still running.
    ~Tracked() override {
        ++*deaths_;
        if (onDeath)
            onDeath();
    }
    // Empty by default; a test sets it to reenter the table from the destructor.
    std::function<void()> onDeath;

private:
    int* deaths_;
};

} // namespace

// The same identity added twice keeps one id and counts two references, and the object dies only
// at the second release.
TEST(RpcObjectTable, CountsEachReferenceHandedOutAndReleasesAtTheLast) {
    int deaths = 0;
    ObjectTable table;
    ComPtr<Tracked> object(new Tracked(&deaths));
    IUnknown* identity = object.get();
    const auto id = table.add(identity);
    EXPECT_EQ(table.add(identity), id) << "one identity, one id";
    EXPECT_EQ(table.references(id), 2u);
    // Dropping the test's own ComPtr leaves the table as the only owner, so deaths shows exactly
    // when the table lets go.
    object.reset(); // the table holds it now

    EXPECT_TRUE(table.release(id, 1));
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(table.find(id), identity);
    EXPECT_TRUE(table.release(id, 1));
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(table.find(id), nullptr);
    EXPECT_EQ(table.size(), 0u);
}

TEST(RpcObjectTable, ReleasingMoreThanHeldOrAnUnknownObjectIsRefused) {
    int deaths = 0;
    ObjectTable table;
    // The temporary ComPtr dies at the end of the statement, so from then on only the table's
    // reference keeps the object alive.
    const auto id = table.add(ComPtr<Tracked>(new Tracked(&deaths)).get());
    EXPECT_FALSE(table.release(id + 1, 1));
    EXPECT_EQ(deaths, 0);
    // Releasing 5 when 1 is held is refused, yet the object dies: the refused request still takes
    // back the one reference the peer held.
    EXPECT_FALSE(table.release(id, 5)) << "more than the peer holds";
    EXPECT_EQ(deaths, 1) << "what the peer held is given back";
}

// releaseAll destroys all three objects and empties the table, and the table can still take new
// entries afterwards.
TEST(RpcObjectTable, AnEndedConnectionReleasesEverythingItsPeerHeld) {
    int deaths = 0;
    {
        ObjectTable table;
        for (int i = 0; i < 3; ++i)
            table.add(ComPtr<Tracked>(new Tracked(&deaths)).get());
        table.releaseAll();
        EXPECT_EQ(deaths, 3);
        EXPECT_EQ(table.size(), 0u);
        // This fourth object is released only by the table's destructor when the block ends.
        table.add(ComPtr<Tracked>(new Tracked(&deaths)).get());
    }
    EXPECT_EQ(deaths, 4) << "the table's end releases what is left";
}

// When first dies, its onDeath releases b from inside the release of a; both objects die and the
// table ends empty.
TEST(RpcObjectTable, AnObjectThatTouchesTheTableAsItDiesFindsItConsistent) {
    int deaths = 0;
    ObjectTable table;
    auto* first = new Tracked(&deaths);
    const auto a = table.add(ComPtr<Tracked>(first).get());
    const auto b = table.add(ComPtr<Tracked>(new Tracked(&deaths)).get());
    first->onDeath = [&] { EXPECT_TRUE(table.release(b, 1)); };
    EXPECT_TRUE(table.release(a, 1));
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(table.size(), 0u);
}

TEST(RpcObjectTable, QueryKeepsTheInterfaceWhileThePeerHoldsTheObject) {
    int deaths = 0;
    ObjectTable table;
    auto* object = new Tracked(&deaths);
    const auto id = table.add(ComPtr<Tracked>(object).get());
    void* p = nullptr;
    // A successful query keeps the interface in the table, so the object's count rises from 1 to
    // 2.
    EXPECT_EQ(table.query(id, IID_IDispatch, &p), S_OK);
    EXPECT_EQ(p, static_cast<IDispatch*>(object));
    EXPECT_EQ(object->refCount(), 2u) << "the identity and the kept interface";
    EXPECT_EQ(table.query(id, IID_IDispatch, &p), S_OK);
    EXPECT_EQ(object->refCount(), 2u) << "asked again: the kept one";
    // E_NOINTERFACE also sets p to null.
    EXPECT_EQ(table.query(id, IID_IClassFactory, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    // An id the table does not know gives RPC_E_DISCONNECTED rather than E_NOINTERFACE.
    EXPECT_EQ(table.query(id + 1, IID_IUnknown, &p), RPC_E_DISCONNECTED);
    table.releaseAll();
    EXPECT_EQ(deaths, 1);
}

// Accepted: a host name, a dotted name, an IPv4 address, and a bare name with no backslashes.
// Refused: an empty name or nothing after the backslashes, one or three backslashes, a space, path
// parts, non-ASCII letters, colons as in an IPv6 address, and a 256-character name.
TEST(RpcMachineName, OnlyAHostNameAfterTheTwoBackslashesIsAccepted) {
    const std::vector<std::pair<std::u16string, std::optional<QString>>> cases = {
        {u"\\\\localhost", "localhost"},
        {u"\\\\board-7.example.org", "board-7.example.org"},
        {u"\\\\192.168.1.20", "192.168.1.20"},
        {u"localhost", "localhost"},
        {u"\\\\", std::nullopt},
        {u"", std::nullopt},
        {u"\\\\\\localhost", std::nullopt},
        {u"\\localhost", std::nullopt},
        {u"\\\\local host", std::nullopt},
        {u"\\\\host\\share", std::nullopt},
        {u"\\\\host/../x", std::nullopt},
        {u"\\\\h\u00f6st", std::nullopt},
        {u"\\\\::1", std::nullopt},
        {u"\\\\" + std::u16string(256, u'a'), std::nullopt},
    };
    for (const auto& [name, host] : cases)
        EXPECT_EQ(hostOfMachineName(name), host) << QString::fromStdU16String(name).toStdString();
}
