/*
 * Checks RegisterTypeLib and UnRegisterTypeLib against a registry kept under a temporary
 * AUTOMATION_HOME. Each test loads the fixture server's type library, registers or unregisters it,
 * and compares a flattened dump of HKEY_CLASSES_ROOT with the keys and values expected. The cases
 * cover registering again from another path, removal that leaves unrelated entries alone, a
 * version or platform that does not match, an unreadable registry file, and bad arguments.
 */
#include "testsupport.h"

#include "Vellacor_TLB.h"
#include "automation/registry.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace typelibtest;
using automation::Registry;
using automation::RegistryTree;

namespace {

// Every key below key with its values, one line each: "path" or "path|name=value".
void dump(const RegistryTree& tree, const QString& key, QStringList* out) {
    // Depth first: the key's own line, then its values, then each subkey in turn, so the dump's
    // order is the order valueNames and subKeys give. An empty value name yields "key|=value", the
    // default value, and a missing value shows as "?".
    out->append(key);
    for (const QString& name : tree.valueNames(key))
        out->append(key + "|" + name + "=" + tree.value(key, name).value_or("?"));
    for (const QString& sub : tree.subKeys(key))
        dump(tree, key + "\\" + sub, out);
}

QStringList dumpAll() {
    QStringList out;
    const RegistryTree tree = Registry::machine().read();
    // With no HKEY_CLASSES_ROOT the dump is an empty list.
    if (tree.keyExists("HKEY_CLASSES_ROOT"))
        dump(tree, "HKEY_CLASSES_ROOT", &out);
    return out;
}

class RegisterTypeLibTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        // The old setting is kept so TearDown can put it back, and later tests do not write into
        // this temporary directory.
        saved = qgetenv("AUTOMATION_HOME");
        qputenv("AUTOMATION_HOME", home.path().toUtf8());
        ASSERT_EQ(LoadTypeLib(FIXTURE_SERVER, lib.put()), S_OK);
    }
    void TearDown() override { qputenv("AUTOMATION_HOME", saved); }

    QTemporaryDir home;
    QByteArray saved;
    ComPtr<ITypeLib> lib;
};

const QString kLib = "HKEY_CLASSES_ROOT\\TypeLib\\{99BA6AED-12D4-45CA-BF81-4B98A389155C}";
const QString kIface = "HKEY_CLASSES_ROOT\\Interface\\{67543660-C62D-49DF-8F2C-A7E049756136}";

TEST_F(RegisterTypeLibTest, WritesTheLibraryAndTheMarshallingOfItsInterface) {
    // The expected list that follows is in dump order; entries ending "|=..." are default values,
    // and "|Version=1.0" is the one named value.
    ASSERT_EQ(RegisterTypeLib(lib.get(), "/opt/vellacor/bin/vellacor", "/opt/vellacor/bin"), S_OK);
    const QStringList expected = {
        "HKEY_CLASSES_ROOT",
        "HKEY_CLASSES_ROOT\\TypeLib",
        kLib,
        kLib + "\\1.0",
        kLib + "\\1.0|=Vellacor Library",
        kLib + "\\1.0\\0",
        kLib + "\\1.0\\0\\win32",
        kLib + "\\1.0\\0\\win32|=/opt/vellacor/bin/vellacor",
        kLib + "\\1.0\\FLAGS",
        kLib + "\\1.0\\FLAGS|=0",
        kLib + "\\1.0\\HELPDIR",
        kLib + "\\1.0\\HELPDIR|=/opt/vellacor/bin",
        "HKEY_CLASSES_ROOT\\Interface",
        kIface,
        kIface + "|=IQuillbox",
        kIface + "\\ProxyStubClsid32",
        kIface + "\\ProxyStubClsid32|={00020424-0000-0000-C000-000000000046}",
        kIface + "\\TypeLib",
        kIface + "\\TypeLib|={99BA6AED-12D4-45CA-BF81-4B98A389155C}",
        kIface + "\\TypeLib|Version=1.0",
    };
    EXPECT_EQ(dumpAll(), expected);

    // Registering again, from another path, replaces the path and adds nothing.
    ASSERT_EQ(RegisterTypeLib(lib.get(), "/srv/a b/vellacor", "/srv/a b"), S_OK);
    // replaceInStrings changes both the win32 path and HELPDIR, so re-registration must leave the
    // same set of entries with only those two values changed.
    QStringList moved = expected;
    moved.replaceInStrings("/opt/vellacor/bin", "/srv/a b");
    EXPECT_EQ(dumpAll(), moved);
}

TEST_F(RegisterTypeLibTest, UnregisteringRemovesOnlyWhatRegisteringWrote) {
    // Seeds entries that registering does not write, including another interface that names
    // another library, so the comparison proves unregistering leaves them in place.
    Registry::machine().setValue("HKEY_CLASSES_ROOT\\Vellacor.Quillbox", {}, "Quillbox Object");
    Registry::machine().setValue(
        "HKEY_CLASSES_ROOT\\Interface\\{00000000-1111-2222-3333-444444444444}"
        "\\TypeLib",
        {}, "{00000000-9999-9999-9999-999999999999}");
    const QStringList before = dumpAll();
    ASSERT_EQ(RegisterTypeLib(lib.get(), "/opt/v/vellacor", "/opt/v"), S_OK);
    ASSERT_EQ(UnRegisterTypeLib(LIBID_Vellacor, 1, 0, 0x0409, SYS_WIN32), S_OK);
    QStringList after = dumpAll();
    // The emptied parent "TypeLib" may stay.
    after.removeAll("HKEY_CLASSES_ROOT\\TypeLib");
    EXPECT_EQ(after, before);

    // A second unregister finds nothing to remove and reports TYPE_E_REGISTRYACCESS.
    EXPECT_EQ(UnRegisterTypeLib(LIBID_Vellacor, 1, 0, 0x0409, SYS_WIN32), TYPE_E_REGISTRYACCESS);
}

TEST_F(RegisterTypeLibTest, AnotherVersionKeepsItsEntries) {
    ASSERT_EQ(RegisterTypeLib(lib.get(), "/opt/v/vellacor", "/opt/v"), S_OK);
    // Version 2.0 and SYS_WIN64 do not match the registered 1.0 win32 entry, so both calls fail
    // and the entries checked below remain.
    EXPECT_EQ(UnRegisterTypeLib(LIBID_Vellacor, 2, 0, 0x0409, SYS_WIN32), TYPE_E_REGISTRYACCESS);
    EXPECT_EQ(UnRegisterTypeLib(LIBID_Vellacor, 1, 0, 0x0409, SYS_WIN64), TYPE_E_REGISTRYACCESS);
    const QStringList entries = dumpAll();
    EXPECT_TRUE(entries.contains(kLib + "\\1.0\\0\\win32|=/opt/v/vellacor"));
    EXPECT_TRUE(entries.contains(kIface + "|=IQuillbox"));
}

TEST_F(RegisterTypeLibTest, ARegistryThatCannotBeWrittenGivesAnErrorAndKeepsTheFile) {
    // Garbage is written where the registry file lives, so reading it fails.
    const QString file = home.filePath("registry.reg");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is not a registry file\n");
    }
    const QByteArray before = readAll(file);
    EXPECT_EQ(RegisterTypeLib(lib.get(), "/opt/v/vellacor", "/opt/v"), TYPE_E_REGISTRYACCESS);
    EXPECT_EQ(UnRegisterTypeLib(LIBID_Vellacor, 1, 0, 0, SYS_WIN32), TYPE_E_REGISTRYACCESS);
    // Neither failing call may rewrite the file; its bytes must be unchanged.
    EXPECT_EQ(readAll(file), before);

    // A null library or an empty path is rejected with E_INVALIDARG.
    EXPECT_EQ(RegisterTypeLib(nullptr, "/opt/v/vellacor", "/opt/v"), E_INVALIDARG);
    EXPECT_EQ(RegisterTypeLib(lib.get(), "", "/opt/v"), E_INVALIDARG);
}

} // namespace
