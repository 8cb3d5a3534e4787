#pragma once
// The registry: a file-backed tree of keys with values, one file per machine and user,
// $AUTOMATION_HOME/registry.reg. Every change takes the file lock, re-reads the file, writes a
// temporary file and renames it over the old one, so concurrent processes never lose each
// other's keys and a crash never leaves half a file. A file that cannot be parsed is never
// overwritten: the operation fails with an error that names the file and line.
//
// Key paths are joined with "\" and begin with a root, e.g.
// "HKEY_CLASSES_ROOT\CLSID\{262898CA-5498-43E5-B4D6-18AE39EEADDF}". Key and value names
// compare without regard to ASCII case and keep the case they were created with. A value name
// that is empty is the key's default value. Values are text (REG_SZ).

#include "automation/exceptions.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace automation {

// $AUTOMATION_HOME, else ${XDG_CONFIG_HOME:-$HOME/.config}/automation (a relative
// XDG_CONFIG_HOME is ignored); created (mode 0700) when it does not exist. ERegistryError
// "<folder>: cannot create the folder: <reason>" when that fails.
QString automationHome();

AUTOMATION_EXCEPTION_CLASS(ERegistryError, Exception);

// The in-memory tree that one transaction reads and changes. A key path with an empty name in it
// (a leading, trailing or doubled "\") or deeper than kMaxDepth names no key: the queries answer
// as for a missing key and the changes raise ERegistryError.
class RegistryTree {
public:
    static constexpr int kMaxDepth = 512;

    bool keyExists(const QString& key) const;
    void createKey(const QString& key); // with every missing parent
    // false when the key does not exist or has subkeys (the key is then left as it is)
    bool deleteKey(const QString& key);
    void deleteTree(const QString& key); // the key with everything below it
    std::optional<QString> value(const QString& key, const QString& name = {}) const;
    void setValue(const QString& key, const QString& name, const QString& value); // creates key
    bool deleteValue(const QString& key, const QString& name);
    QStringList subKeys(const QString& key) const;    // names, not paths, in creation order
    QStringList valueNames(const QString& key) const; // in creation order

    // The file's text form. parse() raises ERegistryError "<fileName>:<line>: <reason>" for a
    // text that is not a registry file; text() gives what parse() reads back as the same tree.
    static RegistryTree parse(std::string_view text, const QString& fileName);
    std::string text() const;

    // Same keys and values, with the same case and in the same order.
    friend bool operator==(const RegistryTree&, const RegistryTree&);

    struct Node;
    RegistryTree();
    ~RegistryTree();
    RegistryTree(const RegistryTree&);
    RegistryTree& operator=(const RegistryTree&);

private:
    friend class Registry;
    std::unique_ptr<Node> root_;
};

class Registry {
public:
    explicit Registry(QString filePath);
    // The machine's registry: automationHome() + "/registry.reg".
    static Registry machine();

    const QString& filePath() const { return path_; }

    // Reads the file once (a missing file is an empty tree). ERegistryError when it cannot be
    // read or parsed ("<file>:<line>: <reason>").
    RegistryTree read() const;
    // Locks, re-reads, lets change() alter the tree, and writes it back atomically when it
    // changed. Throws ERegistryError (nothing written) when the file cannot be parsed, locked
    // or written, or when change() updates the same file again; exceptions from change() pass
    // through and nothing is written.
    void update(const std::function<void(RegistryTree&)>& change);
    // One locked round for many changes: the updates of this file that work() makes on this
    // thread (and what it reads) go to one tree, written once at the end when it changed.
    // ERegistryError as update(); nothing is written when work() throws.
    void batch(const std::function<void()>& work);

    // One-step forms of the above.
    std::optional<QString> value(const QString& key, const QString& name = {}) const;
    bool keyExists(const QString& key) const;
    void setValue(const QString& key, const QString& name, const QString& value);
    bool deleteKey(const QString& key);

private:
    QString path_;
};

} // namespace automation

// The system's registry calls that the programs use, over Registry::machine(). Results are the
// system's error codes: ERROR_SUCCESS, or a code that says why it failed.
using HKEY = struct RegistryKeyHandle*;
using LONG = std::int32_t;
inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(std::uintptr_t(0x80000000));
inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87; // a null out pointer
inline constexpr LONG ERROR_BAD_PATHNAME = 161;     // an empty name inside the key path
inline constexpr LONG ERROR_REGISTRY_CORRUPT = 1015;
inline constexpr LONG ERROR_REGISTRY_IO_FAILED = 1016;
inline constexpr LONG ERROR_KEY_DELETED = 1018; // the open key was deleted meanwhile

// Creates the key (or opens it when it exists) below root; *result is a handle for the calls
// below, to be closed with RegCloseKey.
LONG RegCreateKeyEx(HKEY root, const QString& subKey, HKEY* result);
LONG RegSetValueEx(HKEY key, const QString& valueName, const QString& data);
LONG RegCloseKey(HKEY key);
// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED for one with subkeys, and for a root).
LONG RegDeleteKey(HKEY root, const QString& subKey);
// Reads a value of a key below root (empty name: the default value).
LONG RegQueryValue(HKEY root, const QString& subKey, const QString& valueName, QString* data);
