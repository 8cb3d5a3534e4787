/*
 * Keeps a tree of keys holding named string values in a UTF-8 text file and offers it through
 * Win32-style Reg* calls that always work on one per-user machine registry file. RegistryTree is
 * the in-memory tree; parse and text convert it to and from an escaped text form. Registry ties a
 * tree to a file: reads parse the whole file each time, while update takes an exclusive flock on a
 * ".lock" file beside it, re-reads, applies the change and replaces the file only when the text
 * differs. batch keeps that lock across several updates through thread-local state, and a nested
 * update of the same file on one thread is refused. The Reg* functions map handles to key paths
 * and turn registry exceptions into error codes.
 */
#include "automation/registry.h"

#include "automation/fd.h"
#include "automation/replacingfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace automation {

namespace {

// Must be the whole first line of a file, after a trailing carriage return is dropped; text()
// writes it and the parser rejects any other first line.
constexpr std::string_view kHeader = "Automation Registry Version 1";

// A file that does not parse; the system calls tell it apart from a failure to read or write.
AUTOMATION_EXCEPTION_CLASS(ERegistryCorrupt, ERegistryError);

AnsiString systemError(int error) {
    return std::strerror(error);
}

// Builds messages such as "/x/registry.reg: cannot read: Permission denied" and throws
// ERegistryError, which the Reg* calls report as ERROR_REGISTRY_IO_FAILED.
[[noreturn]] void raiseIo(const QString& path, const char* what, int error) {
    throw ERegistryError(ansi::fromQString(path) + ": " + what + ": " + systemError(error));
}

// Names compare without regard to the case of the ASCII letters only, as the registry does.
char16_t foldAscii(char16_t c) {
    // Only 'a'..'z' are raised, so 'k' (0x6B) becomes 'K' (0x4B), while letters outside ASCII,
    // such as 'é' and 'É', stay distinct.
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

// Compares UTF-16 unit by unit, so names of different lengths never match.
bool sameName(const QString& a, const QString& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (foldAscii(a[i].unicode()) != foldAscii(b[i].unicode()))
            return false;
    return true;
}

// Rejects a path deeper than kMaxDepth or with any empty component, which covers an empty key, a
// leading or trailing separator and a doubled one: "A\B" gives ["A","B"], while "" gives [""] and
// so nullopt, so the tree's root can never be addressed by a path.
std::optional<QStringList> splitPath(const QString& key) {
    QStringList parts = key.split(u'\\');
    if (parts.size() > RegistryTree::kMaxDepth)
        return std::nullopt;
    for (const QString& part : parts)
        if (part.isEmpty())
            return std::nullopt;
    return parts;
}

// The throwing form, used by the calls that create keys; the lookups use splitPath and treat a bad
// path as a missing key.
QStringList validPath(const QString& key) {
    auto parts = splitPath(key);
    if (!parts)
        throw ERegistryError("Invalid registry key path \"" + ansi::fromQString(key) + "\"");
    return *parts;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The tree

struct RegistryTree::Node {
    // Stored with the spelling it was created with; lookups among siblings ignore ASCII case.
    QString name;
    // Kept in insertion order, which is the order text() writes them; an empty name is the key's
    // default value, written as @.
    std::vector<std::pair<QString, QString>> values;
    // Owned by the parent and kept in creation order; appendKey writes them depth-first in this
    // order.
    std::vector<std::unique_ptr<Node>> children;

    // Linear search returning the first sibling whose name matches without regard to ASCII case.
    Node* child(const QString& childName) const {
        for (const auto& c : children)
            if (sameName(c->name, childName))
                return c.get();
        return nullptr;
    }
    std::pair<QString, QString>* findValue(const QString& valueName) {
        for (auto& v : values)
            if (sameName(v.first, valueName))
                return &v;
        return nullptr;
    }
    // Deep copy of the node and every descendant, so a copied tree shares nothing with the
    // original.
    std::unique_ptr<Node> clone() const {
        auto copy = std::make_unique<Node>();
        copy->name = name;
        copy->values = values;
        copy->children.reserve(children.size());
        for (const auto& c : children)
            copy->children.push_back(c->clone());
        return copy;
    }
    // Exact comparison: names and values are compared case-sensitively and children in order, so
    // the same keys created in another order compare unequal.
    friend bool operator==(const Node& a, const Node& b) {
        if (a.name != b.name || a.values != b.values || a.children.size() != b.children.size())
            return false;
        for (std::size_t i = 0; i < a.children.size(); ++i)
            if (!(*a.children[i] == *b.children[i]))
                return false;
        return true;
    }
};

namespace {

using Node = RegistryTree::Node;

// Returns nullptr for an invalid path or when any component is missing; it never creates anything.
Node* find(Node* root, const QString& key) {
    const auto parts = splitPath(key);
    if (!parts)
        return nullptr;
    Node* node = root;
    for (const QString& part : *parts)
        if (!(node = node->child(part)))
            return nullptr;
    return node;
}

// Walks the components, creating each missing one with the caller's spelling while existing ones
// keep theirs: with "Foo" present, ["FOO","Bar"] reuses "Foo" and adds "Bar" below it. It does not
// check the depth, so callers validate the path first.
Node* ensure(Node* root, const QStringList& parts) {
    Node* node = root;
    for (const QString& part : parts) {
        Node* next = node->child(part);
        if (!next) {
            node->children.push_back(std::make_unique<Node>());
            next = node->children.back().get();
            next->name = part;
        }
        node = next;
    }
    return node;
}

} // namespace

// The root has an empty name and is never written itself; text() starts from its children.
RegistryTree::RegistryTree() : root_(std::make_unique<Node>()) {}
RegistryTree::~RegistryTree() = default;
// Copies clone the whole node tree, so a batch's copy in Registry::update can be changed and
// thrown away without touching the original.
RegistryTree::RegistryTree(const RegistryTree& other) : root_(other.root_->clone()) {}
RegistryTree& RegistryTree::operator=(const RegistryTree& other) {
    if (this != &other)
        root_ = other.root_->clone();
    return *this;
}

bool operator==(const RegistryTree& a, const RegistryTree& b) {
    return *a.root_ == *b.root_;
}

// An invalid path gives false rather than an exception.
bool RegistryTree::keyExists(const QString& key) const {
    return find(root_.get(), key);
}

// Throws ERregistryError for an invalid path; creating a key that already exists changes nothing.
void RegistryTree::createKey(const QString& key) {
    ensure(root_.get(), validPath(key));
}

namespace {

// The key's place among its parent's subkeys; nullopt when the key does not exist.
struct Slot {
    // The parent's child list, so that erase can remove the key from it.
    std::vector<std::unique_ptr<Node>>* siblings;
    // Points at the key in siblings; valid only until that list changes.
    std::vector<std::unique_ptr<Node>>::iterator at;
};

// Walks every component but the last to reach the parent, then looks for the last one among the
// parent's children.
std::optional<Slot> slotOf(Node* root, const QString& key) {
    const auto parts = splitPath(key);
    if (!parts)
        return std::nullopt;
    Node* parent = root;
    for (qsizetype i = 0; i + 1 < parts->size(); ++i)
        if (!(parent = parent->child((*parts)[i])))
            return std::nullopt;
    auto& siblings = parent->children;
    for (auto it = siblings.begin(); it != siblings.end(); ++it)
        if (sameName((*it)->name, parts->back()))
            return Slot{&siblings, it};
    return std::nullopt;
}

} // namespace

// Refuses a key that has subkeys, whatever values it holds; returns false for a missing or invalid
// key too.
bool RegistryTree::deleteKey(const QString& key) {
    const auto slot = slotOf(root_.get(), key);
    if (!slot || !(*slot->at)->children.empty())
        return false;
    slot->siblings->erase(slot->at);
    return true;
}

// Removes the key with all its descendants; a missing or invalid key is silently ignored.
void RegistryTree::deleteTree(const QString& key) {
    if (const auto slot = slotOf(root_.get(), key))
        slot->siblings->erase(slot->at);
}

// nullopt when either the key or the value is missing; an existing value that is empty gives an
// empty string, not nullopt.
std::optional<QString> RegistryTree::value(const QString& key, const QString& name) const {
    Node* node = find(root_.get(), key);
    if (!node)
        return std::nullopt;
    if (auto* v = node->findValue(name))
        return v->second;
    return std::nullopt;
}

// Creates the whole key path when needed; replacing a value keeps its place and the spelling of
// its first name.
void RegistryTree::setValue(const QString& key, const QString& name, const QString& value) {
    Node* node = ensure(root_.get(), validPath(key));
    if (auto* v = node->findValue(name))
        v->second = value;
    else
        node->values.emplace_back(name, value);
}

// Erases only the first value whose name matches; false when the key or the value is missing.
bool RegistryTree::deleteValue(const QString& key, const QString& name) {
    Node* node = find(root_.get(), key);
    if (!node)
        return false;
    for (auto it = node->values.begin(); it != node->values.end(); ++it) {
        if (sameName(it->first, name)) {
            node->values.erase(it);
            return true;
        }
    }
    return false;
}

// Names in creation order with their stored spelling; a missing key gives an empty list.
QStringList RegistryTree::subKeys(const QString& key) const {
    QStringList names;
    if (Node* node = find(root_.get(), key))
        for (const auto& c : node->children)
            names.append(c->name);
    return names;
}

// Includes an empty name for the default value; a missing key gives an empty list.
QStringList RegistryTree::valueNames(const QString& key) const {
    QStringList names;
    if (Node* node = find(root_.get(), key))
        for (const auto& v : node->values)
            names.append(v.first);
    return names;
}

// ---------------------------------------------------------------------------------------------
// The text form. One key per section line, "[" + escaped path + "]", each path component
// escaped and joined by an escaped backslash ("\\"), so that a key name can hold any character
// but the separator. Then one line per value: @="..." for the default value, "name"="value".
// Escapes keep every value on its line and let lone UTF-16 surrogates survive the UTF-8 file.

namespace {

// Encodes one code point as UTF-8; for example U+00E9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 |
// 0x29). The four-byte branch is reached only for pairs combined by appendEscaped.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Writes the prefix, then digits uppercase, most significant first: value 0x1F with 2 digits after
// "\x" gives "\x1F".
void appendHex(std::string& out, const char* prefix, unsigned value, int digits) {
    static const char hex[] = "0123456789ABCDEF";
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += hex[(value >> shift) & 0xF];
}

// Writes text so that it holds no raw control byte and stays valid UTF-8; the parser's unescape
// undoes every form written here.
void appendEscaped(std::string& out, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        switch (c) {
        case u'\\':
            out += "\\\\";
            continue;
        case u'"':
            out += "\\\"";
            continue;
        case u'\n':
            out += "\\n";
            continue;
        case u'\r':
            out += "\\r";
            continue;
        case u'\t':
            out += "\\t";
            continue;
        // Checked before the general control-character case so that NUL gets the short form "\0"
        // rather than "\x00".
        case 0:
            out += "\\0";
            continue;
        default:
            break;
        }
        // The remaining control characters and DEL are written as \xHH, so the decoder's check for
        // raw control bytes always passes on written files.
        if (c < 0x20 || c == 0x7F) {
            appendHex(out, "\\x", c, 2);
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                   text[i + 1].isLowSurrogate()) {
            appendUtf8(out, QChar::surrogateToUcs4(c, text[i + 1].unicode()));
            ++i;
        } else if (QChar::isSurrogate(c)) {
            appendHex(out, "\\u", c, 4);
        } else {
            appendUtf8(out, c);
        }
    }
}

// Writes the section for node and then, recursively, for each child, so a parent's section always
// comes before its children's. Components are joined by an escaped backslash: child "B" of key "A"
// is written as "[A\\B]", each section preceded by a blank line.
void appendKey(std::string& out, const Node& node, const std::string& parentPath) {
    std::string path = parentPath;
    if (!path.empty())
        path += "\\\\";
    appendEscaped(path, node.name);
    out += "\n[";
    out += path;
    out += "]\n";
    for (const auto& [name, value] : node.values) {
        // The empty name is the default value and is written as @, which the parser maps back to
        // an empty name.
        if (name.isEmpty()) {
            out += '@';
        } else {
            out += '"';
            appendEscaped(out, name);
            out += '"';
        }
        out += "=\"";
        appendEscaped(out, value);
        out += "\"\n";
    }
    for (const auto& c : node.children)
        appendKey(out, *c, path);
}

// Accepts both letter cases, although appendHex writes only uppercase; -1 marks a character that
// is not a hexadecimal digit.
int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// Keeps references to the text and file name, so it is used only as a temporary inside parse; any
// error throws ERregistryCorrupt with the file name and line number.
class Parser {
public:
    Parser(std::string_view text, const QString& fileName) : text_(text), fileName_(fileName) {}

    // Reads line by line: the header first, then key lines that select the current key and value
    // lines that add to it; blank lines are skipped. listed holds the keys that had their own
    // section, so a key created only as the parent of a later section may still get one section of
    // its own.
    void run(Node* root) {
        std::size_t pos = 0;
        Node* current = nullptr;
        std::unordered_set<const Node*> listed;
        // A last line without a newline is still read, and a trailing newline adds no empty line
        // because pos then equals the size.
        while (pos < text_.size()) {
            ++line_;
            std::size_t end = text_.find('\n', pos);
            if (end == std::string_view::npos)
                end = text_.size();
            std::string_view raw = text_.substr(pos, end - pos);
            pos = end + 1;
            // Files with CRLF line endings read the same as LF ones.
            if (!raw.empty() && raw.back() == '\r')
                raw.remove_suffix(1);
            if (line_ == 1) {
                if (raw != kHeader)
                    fail("not a registry file: the first line is not \"" + AnsiString(kHeader) +
                         "\"");
                continue;
            }
            // Checks for raw control bytes and UTF-8 validity before any escape is undone.
            const QString lineText = decode(raw);
            const QStringView s(lineText);
            if (s.isEmpty())
                continue;
            if (s.front() == u'[') {
                if (s.size() < 2 || s.back() != u']')
                    fail("key line does not end with \"]\"");
                qsizetype i = 1;
                // Undoes escapes over the text between "[" and "]", so an escaped backslash
                // becomes the separator that the next line splits on; a key name can therefore
                // never hold a backslash.
                const QString path = unescape(s.first(s.size() - 1), i, false);
                const QStringList parts = path.split(u'\\');
                // Empty components are checked before depth, so "[A\\\\B]" reports an empty name
                // even when it is also too deep.
                for (const QString& part : parts)
                    if (part.isEmpty())
                        fail("empty key name in the key path");
                if (parts.size() > RegistryTree::kMaxDepth)
                    fail("key path deeper than " + std::to_string(RegistryTree::kMaxDepth) +
                         " levels");
                // Missing parents are created on the way, so "[A\\B]" creates A implicitly.
                current = ensure(root, parts);
                // The node pointer identifies the key, and ensure matches case-insensitively, so
                // "[Foo]" followed by "[FOO]" is rejected as a repeat.
                if (!listed.insert(current).second)
                    fail("key listed twice");
            } else if (s.front() == u'@' || s.front() == u'"') {
                if (!current)
                    fail("value before the first key line");
                qsizetype i = 1;
                // For @ the index stays at 1, on the "="; for a quoted name unescape leaves it
                // just after the closing quote.
                const QString name = s.front() == u'@' ? QString() : unescape(s, i, true);
                if (i >= s.size() || s[i] != u'=')
                    fail("expected \"=\" after the value name");
                if (++i >= s.size() || s[i] != u'"')
                    fail("the value is not a quoted string");
                ++i;
                const QString value = unescape(s, i, true);
                // Nothing may follow the closing quote of the value, not even spaces.
                if (i != s.size())
                    fail("unexpected text after the value");
                // Names match without regard to ASCII case, so "Name" after "NAME" is refused; a
                // quoted empty name counts as a repeat of @.
                if (current->findValue(name))
                    fail("value listed twice");
                current->values.emplace_back(name, value);
            } else {
                fail("expected a key line \"[...]\" or a value line");
            }
        }
    }

private:
    // ERregistryCorrupt rather than ERregistryError, so the Reg* calls report
    // ERROR_REGISTRY_CORRUPT for a file that reads but does not parse.
    [[noreturn]] void fail(const AnsiString& what) const {
        throw ERegistryCorrupt(ansi::fromQString(fileName_) + ":" + std::to_string(line_) + ": " +
                               what);
    }

    // Any raw byte below 0x20, including a tab, is refused; the writer always escapes them.
    QString decode(std::string_view raw) const {
        for (char c : raw)
            if (static_cast<unsigned char>(c) < 0x20)
                fail("control character in the line (it must be written as an escape)");
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder(QByteArrayView(raw.data(), qsizetype(raw.size())));
        if (decoder.hasError())
            fail("text is not valid UTF-8");
        return text;
    }

    // Reads from s[i] up to the closing quote (quoted) or to the end of s, undoing the escapes;
    // i is left after the closing quote.
    QString unescape(QStringView s, qsizetype& i, bool quoted) const {
        // The result is built one UTF-16 unit at a time, so escapes that produce lone surrogates
        // survive.
        QString out;
        while (true) {
            if (i >= s.size()) {
                if (quoted)
                    fail("string without its closing quote");
                return out;
            }
            const char16_t c = s[i++].unicode();
            if (quoted && c == u'"')
                return out;
            if (c != u'\\') {
                out += QChar(c);
                continue;
            }
            if (i >= s.size())
                fail("incomplete escape sequence");
            const char16_t e = s[i++].unicode();
            switch (e) {
            case u'\\':
                out += u'\\';
                break;
            case u'"':
                out += u'"';
                break;
            case u'n':
                out += u'\n';
                break;
            case u'r':
                out += u'\r';
                break;
            case u't':
                out += u'\t';
                break;
            case u'0':
                out += QChar(u'\0');
                break;
            case u'x':
            case u'u': {
                const int digits = e == u'x' ? 2 : 4;
                unsigned value = 0;
                for (int d = 0; d < digits; ++d) {
                    const int h = i < s.size() ? hexValue(s[i].unicode()) : -1;
                    if (h < 0)
                        fail(std::string("\\") + char(e) + " needs " + std::to_string(digits) +
                             " hexadecimal digits");
                    value = value * 16 + unsigned(h);
                    ++i;
                }
                out += QChar(char16_t(value));
                break;
            }
            default:
                fail("unknown escape sequence \"\\" + ansi::fromQString(QString(QChar(e))) + "\"");
            }
        }
    }

    // Points into the caller's text, which must outlive the parser.
    std::string_view text_;
    const QString& fileName_;
    // Counts lines from 1 for the error messages; run increments it before looking at each line.
    int line_ = 0;
};

} // namespace

// On any error the exception leaves before the tree is returned, so a caller never gets a
// half-read tree.
RegistryTree RegistryTree::parse(std::string_view text, const QString& fileName) {
    RegistryTree tree;
    Parser(text, fileName).run(tree.root_.get());
    return tree;
}

// Writes the header, then each top-level key depth-first; an empty tree gives just the header
// line. The output depends only on the tree, so lockedUpdate compares two texts to see whether
// anything changed.
std::string RegistryTree::text() const {
    std::string out(kHeader);
    out += '\n';
    for (const auto& c : root_->children)
        appendKey(out, *c, {});
    return out;
}

// ---------------------------------------------------------------------------------------------
// The file

namespace {

// Makes the absolute form of dir one component at a time with mode 0700: "cfg" with current folder
// "/home/u" tries "/home", "/home/u" and "/home/u/cfg". Components that already exist keep their
// mode but must be folders.
void makeDirectories(const QString& dir) {
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(dir));
    QString partial;
    for (const QString& part : absolute.split(u'/', Qt::SkipEmptyParts)) {
        partial += u'/' + part;
        const QByteArray name = QFile::encodeName(partial);
        // stat follows symbolic links, so a link to a folder is accepted as a component.
        if (::mkdir(name.constData(), 0700) == 0 || errno == EEXIST) {
            struct stat st;
            if (::stat(name.constData(), &st) != 0)
                raiseIo(partial, "cannot create the folder", errno);
            if (!S_ISDIR(st.st_mode))
                raiseIo(partial, "cannot create the folder", ENOTDIR);
            continue;
        }
        raiseIo(partial, "cannot create the folder", errno);
    }
}

// The whole file; nullopt when it does not exist.
std::optional<std::string> readFile(const QString& path) {
    // Reads in 64 KiB chunks and retries a read interrupted by a signal; any other failure to open
    // or read throws ERregistryError.
    const QByteArray name = QFile::encodeName(path);
    Fd file(::open(name.constData(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        raiseIo(path, "cannot open", errno);
    }
    std::string data;
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(file.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            raiseIo(path, "cannot read", errno);
        }
        if (n == 0)
            return data;
        data.append(buf, static_cast<std::size_t>(n));
    }
}

// A missing file gives an empty tree, so the first update creates the file.
RegistryTree readTree(const QString& path) {
    const auto data = readFile(path);
    return data ? RegistryTree::parse(*data, path) : RegistryTree();
}

// A reader sees the old file or the new one and never a part. Called under the lock, so a
// temporary file that is there already belongs to a writer that died: it goes.
void replaceFile(const QString& path, const std::string& data) {
    const QFileInfo info(path);
    // Matches entries named after the file plus ".tmp." and anything after it, in the same folder;
    // failures to remove them are ignored.
    QDir beside(info.absolutePath(), info.fileName() + QStringLiteral(".tmp.*"), QDir::NoSort,
                QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& stale : beside.entryList())
        (void)beside.remove(stale);
    // Each step returns 0 on success or an error number that raiseIo turns into its message; the
    // file is created with mode 0600.
    ReplacingFile file(path, 0600);
    if (const int error = file.open())
        raiseIo(path, "cannot create a temporary file", error);
    if (const int error = file.write(data.data(), data.size()))
        raiseIo(path, "cannot write", error);
    if (const int error = file.commit())
        raiseIo(path, "cannot write", error);
}

} // namespace

// AUTOMATION_HOME wins; otherwise an absolute XDG_CONFIG_HOME, else "~/.config", with
// "/automation" appended. The folder is created on each call, which throws when that fails.
QString automationHome() {
    QString dir = qEnvironmentVariable("AUTOMATION_HOME");
    if (dir.isEmpty()) {
        QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (base.isEmpty() || !QDir::isAbsolutePath(base))
            base = QDir::homePath() + QStringLiteral("/.config");
        dir = base + QStringLiteral("/automation");
    }
    makeDirectories(dir);
    return dir;
}

Registry::Registry(QString filePath) : path_(std::move(filePath)) {}

// Every Reg* call works on this one file, so each call resolves the folder and may create it.
Registry Registry::machine() {
    return Registry(automationHome() + QStringLiteral("/registry.reg"));
}

namespace {

// The files this thread is changing, and the trees of its open batches; a second lock of the
// same file from this thread would wait for the first for ever.
thread_local std::vector<QString> updating;
// Each tree belongs to the stack frame of the lockedUpdate that runs its batch and is valid only
// while that batch's work runs.
thread_local std::vector<std::pair<QString, RegistryTree*>> batches;

// Compares path strings exactly, so two spellings of the same file are treated as different files.
RegistryTree* openBatch(const QString& path) {
    for (const auto& [file, tree] : batches)
        if (file == path)
            return tree;
    return nullptr;
}

void refuseNestedUpdate(const QString& path) {
    if (std::find(updating.begin(), updating.end(), path) != updating.end())
        throw ERegistryError(ansi::fromQString(path) + ": changed again inside its own update");
}

// Locks, re-reads, lets change() alter the tree, and writes it back when it changed.
void lockedUpdate(const QString& path, const std::function<void(RegistryTree&)>& change) {
    // The lock is taken on a separate file, so replacing the registry file never disturbs the
    // lock.
    const QString lockPath = path + QStringLiteral(".lock");
    // flock belongs to the open file: the kernel drops it when a holder dies.
    Fd lock(::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.fd < 0)
        raiseIo(lockPath, "cannot open the lock file", errno);
    // Blocks until every other holder releases it; a wait broken by a signal is retried.
    while (::flock(lock.fd, LOCK_EX) != 0)
        if (errno != EINTR)
            raiseIo(lockPath, "cannot lock", errno);
    RegistryTree tree = readTree(path);
    // The text before the change is kept so that an update that changes nothing, such as setting a
    // value to what it already is, leaves the file untouched.
    const std::string before = tree.text();
    change(tree);
    std::string after = tree.text();
    if (after != before)
        replaceFile(path, after);
}

} // namespace

// Inside a batch on this thread the reader gets a copy of the batch's tree, with its unwritten
// changes; otherwise it parses the file without taking the lock.
RegistryTree Registry::read() const {
    if (const RegistryTree* open = openBatch(path_))
        return *open;
    return readTree(path_);
}

// Records the path for the whole call, so a change() that updates or batches the same registry
// throws instead of blocking; the guard pops it even when change() throws.
void Registry::update(const std::function<void(RegistryTree&)>& change) {
    refuseNestedUpdate(path_);
    updating.push_back(path_);
    const auto done = qScopeGuard([] { updating.pop_back(); });
    if (RegistryTree* open = openBatch(path_)) {
        // On a copy, so that a change that throws leaves the batch as it was.
        RegistryTree changed = *open;
        change(changed);
        // The batch keeps the changed root and the old one is freed with changed; the file is
        // written only when the batch ends.
        open->root_.swap(changed.root_);
        return;
    }
    lockedUpdate(path_, change);
}

// A batch inside an open batch just runs work on the same tree. Otherwise every update in work
// goes to one tree under one lock and the file is written once at the end; if work throws, nothing
// is written.
void Registry::batch(const std::function<void()>& work) {
    refuseNestedUpdate(path_);
    if (openBatch(path_)) {
        work();
        return;
    }
    // The tree is registered only while work runs, and the guard removes it even on an exception.
    lockedUpdate(path_, [&](RegistryTree& tree) {
        batches.emplace_back(path_, &tree);
        const auto done = qScopeGuard([] { batches.pop_back(); });
        work();
    });
}

// Parses the whole file on each call, or copies the open batch's tree.
std::optional<QString> Registry::value(const QString& key, const QString& name) const {
    return read().value(key, name);
}

bool Registry::keyExists(const QString& key) const {
    return read().keyExists(key);
}

void Registry::setValue(const QString& key, const QString& name, const QString& value) {
    update([&](RegistryTree& tree) { tree.setValue(key, name, value); });
}

// False when the key is missing, invalid or still has subkeys.
bool Registry::deleteKey(const QString& key) {
    bool deleted = false;
    update([&](RegistryTree& tree) { deleted = tree.deleteKey(key); });
    return deleted;
}

} // namespace automation

// ---------------------------------------------------------------------------------------------
// The system's calls

struct RegistryKeyHandle {
    // The full key path, beginning with the classes root name.
    QString path;
};

namespace {

using automation::Registry;
using automation::RegistryTree;

// The name of the one top-level key that handles can start from.
const QString kClassesRoot = QStringLiteral("HKEY_CLASSES_ROOT");

// Handles are checked against the open ones before use, so a closed or made-up handle gives
// ERROR_INVALID_HANDLE instead of touching freed memory.
std::mutex handlesMutex;
// A function-local static, so it exists before any handle is made, whatever the order of static
// initialisation.
std::unordered_set<RegistryKeyHandle*>& openHandles() {
    static std::unordered_set<RegistryKeyHandle*> handles;
    return handles;
}

// The predefined root is answered without the lock and is never in the set; any other handle is
// looked up and its path copied while the lock is held.
std::optional<QString> handlePath(HKEY key) {
    if (key == HKEY_CLASSES_ROOT)
        return kClassesRoot;
    std::lock_guard guard(handlesMutex);
    if (!openHandles().count(key))
        return std::nullopt;
    return key->path;
}

// The full path of subKey below the key, or an error code.
LONG resolve(HKEY key, const QString& subKey, QString* path) {
    // An empty subKey means the key itself; a handle for "HKEY_CLASSES_ROOT\Foo" with "Bar" gives
    // "HKEY_CLASSES_ROOT\Foo\Bar". Only syntax and depth are checked, not whether the key exists.
    const auto base = handlePath(key);
    if (!base)
        return ERROR_INVALID_HANDLE;
    *path = subKey.isEmpty() ? *base : *base + u'\\' + subKey;
    if (!automation::splitPath(*path))
        return ERROR_BAD_PATHNAME;
    return ERROR_SUCCESS;
}

// ERregistryCorrupt is caught first; the file's comment ties it to ERregistryError, so in the
// other order the corrupt case would report ERROR_REGISTRY_IO_FAILED. Other exceptions pass
// through.
template <class Call> LONG transaction(Call call) {
    try {
        return call();
    } catch (const automation::ERegistryCorrupt&) {
        return ERROR_REGISTRY_CORRUPT;
    } catch (const automation::ERegistryError&) {
        return ERROR_REGISTRY_IO_FAILED;
    }
}

} // namespace

// Cleared first, so the caller holds null after any failure; each successful call makes a new
// handle, even for a key that is already open.
LONG RegCreateKeyEx(HKEY root, const QString& subKey, HKEY* result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    QString path;
    if (const LONG r = resolve(root, subKey, &path); r != ERROR_SUCCESS)
        return r;
    return transaction([&] {
        Registry::machine().update([&](RegistryTree& tree) { tree.createKey(path); });
        // The handle is made and registered only after the file update succeeded, so a failed
        // update leaks no handle.
        auto handle = std::make_unique<RegistryKeyHandle>(RegistryKeyHandle{path});
        std::lock_guard guard(handlesMutex);
        openHandles().insert(handle.get());
        *result = handle.release();
        return ERROR_SUCCESS;
    });
}

// The existence check and the write run inside one update, under the file lock, so no other
// process can delete the key between them.
LONG RegSetValueEx(HKEY key, const QString& valueName, const QString& data) {
    QString path;
    if (const LONG r = resolve(key, {}, &path); r != ERROR_SUCCESS)
        return r;
    return transaction([&] {
        LONG result = ERROR_SUCCESS;
        Registry::machine().update([&](RegistryTree& tree) {
            // An open key that another process deleted stays deleted; a root always exists.
            if (key != HKEY_CLASSES_ROOT && !tree.keyExists(path))
                result = ERROR_KEY_DELETED;
            else
                tree.setValue(path, valueName, data);
        });
        return result;
    });
}

// Closing the predefined root always succeeds and frees nothing; an unknown or already closed
// handle gives ERROR_INVALID_HANDLE.
LONG RegCloseKey(HKEY key) {
    if (key == HKEY_CLASSES_ROOT)
        return ERROR_SUCCESS;
    std::lock_guard guard(handlesMutex);
    if (!openHandles().erase(key))
        return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

// A path without a separator is a top-level key, such as the classes root itself, and is refused.
// A key with subkeys gives ERROR_ACCESS_DENIED; handles still open on a deleted key later get
// ERROR_KEY_DELETED from RegSetValueEx.
LONG RegDeleteKey(HKEY root, const QString& subKey) {
    QString path;
    if (const LONG r = resolve(root, subKey, &path); r != ERROR_SUCCESS)
        return r;
    if (!path.contains(u'\\'))
        return ERROR_ACCESS_DENIED;
    return transaction([&] {
        LONG result = ERROR_SUCCESS;
        Registry::machine().update([&](RegistryTree& tree) {
            if (!tree.keyExists(path))
                result = ERROR_FILE_NOT_FOUND;
            else if (!tree.deleteKey(path))
                result = ERROR_ACCESS_DENIED;
        });
        return result;
    });
}

// Reads without the lock; a null data only tests whether the value exists.
LONG RegQueryValue(HKEY root, const QString& subKey, const QString& valueName, QString* data) {
    QString path;
    if (const LONG r = resolve(root, subKey, &path); r != ERROR_SUCCESS)
        return r;
    return transaction([&] {
        const auto value = Registry::machine().read().value(path, valueName);
        if (!value)
            return ERROR_FILE_NOT_FOUND;
        if (data)
            *data = *value;
        return ERROR_SUCCESS;
    });
}
