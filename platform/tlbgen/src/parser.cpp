/*
 * Turns the text of an interface description into a type library model, or into a ParseError that
 * holds a line and a message. A Lexer splits the text into tokens, keeps one token of lookahead
 * and tracks line numbers. A recursive-descent Parser reads a library header followed by
 * importlib, interface and coclass entries, checking attributes, names, uuids and limits as it
 * goes. Every check reports through fail(), which throws a Failure; parse() catches it, so the
 * first error found ends the whole parse. Interfaces must appear before any coclass that lists
 * them, and importlib("stdole2.tlb") must come before any interface.
 */
#include "tlbgen/parser.h"

#include "automation/interfaceinfo.h"
#include "automation/unknwn.h"

#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>

namespace tlbgen {
namespace {

namespace tlb = automation::tlb;

enum class Kind { End, Ident, Number, String, Punct };

struct Token {
    Kind kind = Kind::End;
    std::string text;
    int line = 1;
};

// Carries the error out of any depth of the parser as an exception; only parse() catches it.
struct Failure {
    ParseError error;
};

[[noreturn]] void fail(int line, std::string message) {
    throw Failure{{line, std::move(message)}};
}

// Identifiers, numbers and punctuation show their text in quotes; a string's content is not shown.
std::string describe(const Token& t) {
    switch (t.kind) {
    case Kind::End:
        return "the end of the file";
    case Kind::String:
        return "a string";
    default:
        return "'" + t.text + "'";
    }
}

// Hands out tokens one at a time, with at most one token of lookahead held in token_.
class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}

    // Scans only when no token is held, so repeated peeks return the same token without moving
    // pos_.
    const Token& peek() {
        if (!peeked_) {
            token_ = scan();
            peeked_ = true;
        }
        return token_;
    }
    // Returns the held token and clears the lookahead flag, so the following peek scans afresh.
    Token next() {
        peek();
        peeked_ = false;
        return token_;
    }
    int line() const { return line_; }

    // The raw text up to the next ')', for arguments such as a GUID that are no tokens.
    std::string rawUntilParen() {
        std::string out;
        // Reads from pos_, so it must run while no token is peeked, right after '(' was taken; a
        // newline fails, and reaching the end of the text leaves the closing ')' for the caller to
        // demand.
        while (pos_ < text_.size() && text_[pos_] != ')') {
            if (text_[pos_] == '\n')
                fail(line_, "missing ')'");
            out += text_[pos_++];
        }
        const auto b = out.find_first_not_of(" \t\r");
        const auto e = out.find_last_not_of(" \t\r");
        // Trims spaces, tabs and carriage returns at both ends; text made only of those becomes
        // empty.
        return b == std::string::npos ? std::string() : out.substr(b, e - b + 1);
    }

private:
    static bool identStart(char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    }
    static bool digit(char c) { return c >= '0' && c <= '9'; }

    void skipSpaceAndComments() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
                ++pos_;
            } else if (text_.substr(pos_, 2) == "//") {
                while (pos_ < text_.size() && text_[pos_] != '\n')
                    ++pos_;
            } else if (text_.substr(pos_, 2) == "/*") {
                // Lines inside a block comment are still counted, and an unclosed comment is
                // reported at the line where it opened.
                const int start = line_;
                pos_ += 2;
                while (pos_ < text_.size() && text_.substr(pos_, 2) != "*/")
                    line_ += text_[pos_++] == '\n';
                if (pos_ >= text_.size())
                    fail(start, "comment without its end");
                pos_ += 2;
            } else {
                return;
            }
        }
    }

    Token scan() {
        skipSpaceAndComments();
        Token t;
        // A token's line is where it starts, after any skipped space and comments; at the end of
        // the text the token keeps Kind::End with empty text.
        t.line = line_;
        if (pos_ >= text_.size())
            return t;
        const char c = text_[pos_];
        if (identStart(c)) {
            t.kind = Kind::Ident;
            while (pos_ < text_.size() && (identStart(text_[pos_]) || digit(text_[pos_])))
                t.text += text_[pos_++];
        } else if (digit(c)) {
            t.kind = Kind::Number;
            // A number also takes letters and dots, so "0x1F" and "1.2" each form one token;
            // whether it is well formed is checked later by parseNumber or version.
            while (pos_ < text_.size() &&
                   (identStart(text_[pos_]) || digit(text_[pos_]) || text_[pos_] == '.'))
                t.text += text_[pos_++];
        } else if (c == '"') {
            t.kind = Kind::String;
            ++pos_;
            for (;;) {
                if (pos_ >= text_.size() || text_[pos_] == '\n')
                    fail(t.line, "string without its closing quote");
                char d = text_[pos_++];
                if (d == '"')
                    break;
                if (d == '\\') {
                    // Only a backslash before a quote or another backslash is accepted; the
                    // escaped character is kept as itself.
                    if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\\'))
                        fail(t.line, "unknown escape in a string (only \\\" and \\\\)");
                    d = text_[pos_++];
                }
                t.text += d;
            }
            if (t.text.size() > tlb::kMaxStringBytes)
                fail(t.line, "string longer than 65535 bytes");
        } else if (std::string_view("[](){},;:*").find(c) != std::string_view::npos) {
            t.kind = Kind::Punct;
            t.text = std::string(1, c);
            ++pos_;
        } else {
            const auto u = static_cast<unsigned char>(c);
            // Only printable ASCII characters are echoed in the message; others are reported
            // without the character.
            fail(line_, u >= 0x20 && u < 0x7F ? std::string("unexpected character '") + c + "'"
                                              : std::string("unexpected character"));
        }
        return t;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    int line_ = 1;
    Token token_;
    bool peeked_ = false;
};

struct Attribute {
    std::string name;
    int line = 0;
    // Stays empty when the attribute has no parentheses, which noArgument and argument tell apart.
    std::optional<std::string> arg; // the text between the parentheses, when there are any
    // Kind::Number or Kind::String for ordinary arguments; uuid arguments are marked Kind::Ident
    // because their raw text is no token.
    Kind argKind = Kind::End;
};

// Converts ASCII letters only; names are compared through this so they match without regard to
// case.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return out;
}

std::optional<std::uint64_t> parseNumber(std::string_view s) {
    int base = 10;
    // A "0x" or "0X" prefix selects base 16 only when digits follow it; "0x" alone is parsed as
    // decimal and rejected.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    // The whole text must be consumed: "12" gives 12, while "12a", "" and values beyond 64 bits
    // give no value.
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

// Names become C++ names in the binding.
bool cppKeyword(std::string_view s) {
    static const std::set<std::string_view> words = {
        "alignas",       "alignof",     "and",
        "and_eq",        "asm",         "auto",
        "bitand",        "bitor",       "bool",
        "break",         "case",        "catch",
        "char",          "char8_t",     "char16_t",
        "char32_t",      "class",       "compl",
        "concept",       "const",       "consteval",
        "constexpr",     "constinit",   "const_cast",
        "continue",      "co_await",    "co_return",
        "co_yield",      "decltype",    "default",
        "delete",        "do",          "double",
        "dynamic_cast",  "else",        "enum",
        "explicit",      "export",      "extern",
        "false",         "float",       "for",
        "friend",        "goto",        "if",
        "inline",        "int",         "long",
        "mutable",       "namespace",   "new",
        "noexcept",      "not",         "not_eq",
        "nullptr",       "operator",    "or",
        "or_eq",         "private",     "protected",
        "public",        "register",    "reinterpret_cast",
        "requires",      "return",      "short",
        "signed",        "sizeof",      "static",
        "static_assert", "static_cast", "struct",
        "switch",        "template",    "this",
        "thread_local",  "throw",       "true",
        "try",           "typedef",     "typeid",
        "typename",      "union",       "unsigned",
        "using",         "virtual",     "void",
        "volatile",      "wchar_t",     "while",
        "xor",           "xor_eq"};
    // Checked on every name the description declares, though not on names it only refers to.
    return words.contains(s);
}

class Parser {
public:
    explicit Parser(std::string_view text) : lex_(text) {}

    tlb::Library parseFile() {
        tlb::Library lib;
        auto attrs = attributes();
        // Attributes come before the word "library" but are applied only after the name is read,
        // so errors can name the library.
        expectWord("library");
        const Token name = declaredName("the library's name");
        lib.name = name.text;
        applyLibraryAttributes(lib, attrs, name.line);
        expect("{");
        while (!accept("}")) {
            if (lex_.peek().kind == Kind::End)
                fail(lex_.peek().line, "missing '}' at the end of library " + lib.name);
            body(lib);
        }
        // A ';' after the closing brace is optional, but nothing else may follow.
        accept(";");
        if (lex_.peek().kind != Kind::End)
            fail(lex_.peek().line, "unexpected " + describe(lex_.peek()) + " after the library");
        return lib;
    }

private:
    // --- tokens

    bool accept(std::string_view punct) {
        if (lex_.peek().kind == Kind::Punct && lex_.peek().text == punct) {
            lex_.next();
            return true;
        }
        return false;
    }
    void expect(std::string_view punct) {
        if (!accept(punct))
            fail(lex_.peek().line,
                 "expected '" + std::string(punct) + "' but found " + describe(lex_.peek()));
    }
    Token identifier(std::string_view what) {
        if (lex_.peek().kind != Kind::Ident)
            fail(lex_.peek().line,
                 "expected " + std::string(what) + " but found " + describe(lex_.peek()));
        return lex_.next();
    }
    // A name that the description declares.
    Token declaredName(std::string_view what) {
        Token t = identifier(what);
        if (cppKeyword(t.text))
            fail(t.line, "'" + t.text + "' is a reserved word and cannot be a name");
        return t;
    }
    void expectWord(std::string_view word) {
        const Token& t = lex_.peek();
        if (t.kind != Kind::Ident || t.text != word)
            fail(t.line, "expected '" + std::string(word) + "' but found " + describe(t));
        lex_.next();
    }

    // --- attributes

    std::vector<Attribute> attributes() {
        std::vector<Attribute> out;
        // Without a leading '[' there are no attributes and nothing is consumed; an empty "[]"
        // fails because an attribute name is required.
        if (!accept("["))
            return out;
        std::set<std::string> seen;
        do {
            const Token name = identifier("an attribute");
            Attribute a{name.text, name.line, std::nullopt, Kind::End};
            // Attribute names are compared exactly here, so a second use in the same bracket
            // fails.
            if (!seen.insert(a.name).second)
                fail(a.line, "attribute '" + a.name + "' given twice");
            if (accept("(")) {
                if (a.name == "uuid") {
                    a.arg = lex_.rawUntilParen();
                    a.argKind = Kind::Ident;
                } else {
                    const Token arg = lex_.next();
                    if (arg.kind != Kind::Number && arg.kind != Kind::String)
                        fail(arg.line, "attribute '" + a.name + "' takes a number or a string");
                    a.arg = arg.text;
                    a.argKind = arg.kind;
                }
                expect(")");
            }
            // An attribute written without parentheses is kept with no argument; whether it needs
            // one is decided by its user.
            out.push_back(std::move(a));
        } while (accept(","));
        expect("]");
        return out;
    }

    static void onlyAllowed(const std::vector<Attribute>& attrs,
                            std::initializer_list<std::string_view> allowed,
                            std::string_view where) {
        // The first attribute, in written order, that is not in the allowed list is the one
        // reported.
        for (const Attribute& a : attrs) {
            bool ok = false;
            for (auto name : allowed)
                ok = ok || a.name == name;
            if (!ok)
                fail(a.line, "attribute '" + a.name + "' is not allowed on " + std::string(where));
        }
    }
    static const Attribute* find(const std::vector<Attribute>& attrs, std::string_view name) {
        for (const Attribute& a : attrs)
            if (a.name == name)
                return &a;
        return nullptr;
    }
    static void noArgument(const Attribute& a) {
        if (a.arg)
            fail(a.line, "attribute '" + a.name + "' takes no argument");
    }
    static const std::string& argument(const Attribute& a, Kind kind) {
        if (!a.arg || a.argKind != kind)
            fail(a.line, "attribute '" + a.name + "' needs " +
                             (kind == Kind::String ? "a string" : "a number") + " argument");
        return *a.arg;
    }
    static GUID uuid(const std::vector<Attribute>& attrs, int line, std::string_view what) {
        const Attribute* a = find(attrs, "uuid");
        if (!a)
            fail(line, std::string(what) + " needs a uuid attribute");
        const auto g = a->arg ? automation::detail::parseGuid(*a->arg) : std::nullopt;
        // A uuid in braces is refused even when parseGuid would accept it.
        if (!g || a->arg->front() == '{')
            fail(a->line, "malformed uuid (expected XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX)");
        return *g;
    }
    static std::pair<WORD, WORD> version(const std::vector<Attribute>& attrs) {
        const Attribute* a = find(attrs, "version");
        // A missing version attribute means version 0.0.
        if (!a)
            return {0, 0};
        const std::string& text = argument(*a, Kind::Number);
        const auto dot = text.find('.');
        const auto major = parseNumber(text.substr(0, dot));
        // Without a dot the minor part is 0, so "3" gives 3.0; "1.2" gives 1 and 2, while "1.2.3",
        // ".5", "0x1" and any part above 65535 fail.
        const auto minor = dot == std::string::npos ? std::optional<std::uint64_t>(0)
                                                    : parseNumber(text.substr(dot + 1));
        if (!major || !minor || *major > 0xFFFF || *minor > 0xFFFF ||
            text.find_first_not_of("0123456789.") != std::string::npos)
            fail(a->line, "malformed version (expected major.minor)");
        return {static_cast<WORD>(*major), static_cast<WORD>(*minor)};
    }
    static std::string helpString(const std::vector<Attribute>& attrs) {
        const Attribute* a = find(attrs, "helpstring");
        return a ? argument(*a, Kind::String) : std::string();
    }

    void applyLibraryAttributes(tlb::Library& lib, const std::vector<Attribute>& attrs, int line) {
        onlyAllowed(attrs, {"uuid", "version", "helpstring", "lcid"}, "a library");
        lib.libid = uuid(attrs, line, "library " + lib.name);
        std::tie(lib.major, lib.minor) = version(attrs);
        lib.helpString = helpString(attrs);
        // The lcid may be decimal or hex, such as 0x409, and must fit in 32 bits.
        if (const Attribute* a = find(attrs, "lcid")) {
            const auto v = parseNumber(argument(*a, Kind::Number));
            if (!v || *v > 0xFFFFFFFFu)
                fail(a->line, "malformed lcid");
            lib.lcid = static_cast<LCID>(*v);
        }
        lib.syskind = SYS_WIN32;
    }

    // --- library body

    void body(tlb::Library& lib) {
        // importlib takes no attributes, so it is checked before any are read.
        if (lex_.peek().kind == Kind::Ident && lex_.peek().text == "importlib") {
            importLib(lib);
            return;
        }
        const int attrLine = lex_.peek().line;
        auto attrs = attributes();
        const Token& t = lex_.peek();
        if (t.kind == Kind::Ident && t.text == "interface") {
            lex_.next();
            interface(lib, attrs);
        } else if (t.kind == Kind::Ident && t.text == "coclass") {
            lex_.next();
            coclass(lib, attrs);
        } else {
            // When attributes came first the error points at where they began, not at the word
            // after them.
            fail(attrs.empty() ? t.line : attrLine,
                 "expected 'importlib', 'interface' or 'coclass' but found " + describe(t));
        }
    }

    void importLib(tlb::Library& lib) {
        const int line = lex_.next().line;
        expect("(");
        const Token name = lex_.next();
        if (name.kind != Kind::String)
            fail(name.line, "importlib needs a file name in quotes");
        expect(")");
        expect(";");
        // The file name is compared without regard to case, and only stdole2.tlb is accepted.
        if (upper(name.text) != "STDOLE2.TLB")
            fail(line, "unknown library \"" + name.text + "\" (only \"stdole2.tlb\" is known)");
        if (stdoleImported_)
            fail(line, "stdole2.tlb is imported twice");
        stdoleImported_ = true;
        // The import records the STDOLE2 library id with version 2.0 and the file name as it was
        // written.
        lib.imports.push_back({LIBID_STDOLE2, 2, 0, name.text});
    }

    void newEntryName(const Token& name) {
        // Interfaces and coclasses share one set of upper-cased names, so "IFoo" and "ifoo" clash.
        if (!entryNames_.insert(upper(name.text)).second)
            fail(name.line, "'" + name.text + "' is defined twice");
        // The count is checked before it is increased, so exactly kMaxEntries entries pass and the
        // next one fails.
        if (entryCount_++ >= tlb::kMaxEntries)
            fail(name.line, "too many interfaces and coclasses");
    }
    void newGuid(const GUID& g, int line) {
        // One set covers both interface iids and coclass clsids across the whole library.
        if (!guids_.insert(g).second)
            fail(line, "uuid used twice");
    }

    void interface(tlb::Library& lib, const std::vector<Attribute>& attrs) {
        const Token name = declaredName("the interface's name");
        newEntryName(name);
        onlyAllowed(attrs, {"uuid", "version", "helpstring", "dual", "oleautomation"},
                    "an interface");
        tlb::Interface i;
        i.name = name.text;
        i.iid = uuid(attrs, name.line, "interface " + i.name);
        newGuid(i.iid, name.line);
        std::tie(i.major, i.minor) = version(attrs);
        i.doc = helpString(attrs);
        // Every interface is marked dispatchable; dual adds both the dual and the oleautomation
        // flags.
        i.typeFlags = TYPEFLAG_FDISPATCHABLE;
        if (const Attribute* a = find(attrs, "dual")) {
            noArgument(*a);
            i.typeFlags |= TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION;
        }
        if (const Attribute* a = find(attrs, "oleautomation")) {
            noArgument(*a);
            i.typeFlags |= TYPEFLAG_FOLEAUTOMATION;
        }
        expect(":");
        const Token base = identifier("the base interface");
        if (base.text != "IDispatch")
            fail(base.line, "interface " + i.name + " must derive from IDispatch");
        // Because of this check importlib must come before the first interface, not just somewhere
        // in the file.
        if (!stdoleImported_)
            fail(base.line, "IDispatch needs importlib(\"stdole2.tlb\") before it");
        i.baseIid = IID_IDispatch;
        i.baseName = base.text;
        expect("{");
        std::set<std::string> names;
        std::set<MEMBERID> ids;
        while (!accept("}")) {
            if (lex_.peek().kind == Kind::End)
                fail(lex_.peek().line, "missing '}' at the end of interface " + i.name);
            if (i.functions.size() >= tlb::kMaxFunctions)
                fail(lex_.peek().line, "too many methods");
            tlb::Function f = method(names, ids);
            // Slots 0 to 6 belong to the seven methods of IUnknown and IDispatch, so the first
            // declared method gets index 7, the second 8.
            f.tableIndex = static_cast<WORD>(7 + i.functions.size());
            i.functions.push_back(std::move(f));
        }
        expect(";");
        // Recorded only after the body is read, so a coclass can list only interfaces defined
        // earlier in the file.
        interfaces_[i.name] = i.iid;
        lib.entries.emplace_back(std::move(i));
    }

    // Reads one "[id(n)] HRESULT Name(params);"; names and ids are the sets of the enclosing
    // interface, shared by all its methods.
    tlb::Function method(std::set<std::string>& names, std::set<MEMBERID>& ids) {
        const int attrLine = lex_.peek().line;
        auto attrs = attributes();
        onlyAllowed(attrs, {"id"}, "a method");
        const Token result = identifier("a method's result type");
        if (result.text != "HRESULT")
            fail(result.line, "methods must return HRESULT");
        const Token name = declaredName("the method's name");
        tlb::Function f;
        f.name = name.text;
        const Attribute* id = find(attrs, "id");
        if (!id)
            fail(attrs.empty() ? name.line : attrLine,
                 "method " + f.name + " needs an id attribute");
        const auto v = parseNumber(argument(*id, Kind::Number));
        if (!v || *v > 0xFFFFFFFFu)
            fail(id->line, "malformed id");
        // Ids up to 0xFFFFFFFF are taken and wrap into MEMBERID, so 0x80000000 and above become
        // negative values.
        f.memid = static_cast<MEMBERID>(static_cast<std::uint32_t>(*v));
        // Method names clash without regard to case within one interface; ids must differ only
        // within that interface.
        if (!names.insert(upper(f.name)).second)
            fail(name.line, "method " + f.name + " is declared twice");
        if (!ids.insert(f.memid).second)
            fail(id->line, "id of method " + f.name + " is used twice");
        expect("(");
        // Both "(void)" and "()" declare a method without parameters.
        if (lex_.peek().kind == Kind::Ident && lex_.peek().text == "void") {
            lex_.next();
            expect(")");
        } else if (!accept(")")) {
            std::set<std::string> paramNames;
            do {
                if (f.params.size() >= tlb::kMaxParams)
                    fail(lex_.peek().line, "too many parameters (at most 64)");
                f.params.push_back(parameter(paramNames));
            } while (accept(","));
            expect(")");
        }
        expect(";");
        return f;
    }

    tlb::Param parameter(std::set<std::string>& names) {
        const int attrLine = lex_.peek().line;
        auto attrs = attributes();
        onlyAllowed(attrs, {"in", "out"}, "a parameter");
        for (const Attribute& a : attrs)
            noArgument(a);
        const Token type = identifier("a parameter's type");
        // Each allowed spelling maps to its VARTYPE; type names are matched exactly, with case.
        static const std::map<std::string, VARTYPE> types = {{"BSTR", VT_BSTR},
                                                             {"short", VT_I2},
                                                             {"long", VT_I4},
                                                             {"VARIANT_BOOL", VT_BOOL},
                                                             {"VARIANT", VT_VARIANT}};
        const auto it = types.find(type.text);
        if (it == types.end())
            fail(type.line, "unsupported type '" + type.text +
                                "' (BSTR, short, long, VARIANT_BOOL, VARIANT, VARIANT*)");
        tlb::Param p;
        p.vt = it->second;
        if (accept("*")) {
            if (p.vt != VT_VARIANT)
                fail(type.line, "only VARIANT may be passed by pointer");
            // VARIANT* is the only by-reference type and carries VT_BYREF on top of VT_VARIANT.
            p.vt = VT_VARIANT | VT_BYREF;
        }
        const Token name = declaredName("the parameter's name");
        p.name = name.text;
        // The generated proxy's own names end in "_", so a parameter's name never can.
        if (p.name.back() == '_')
            fail(name.line, "parameter " + p.name + " must not end in \"_\"");
        if (!names.insert(upper(p.name)).second)
            fail(name.line, "parameter " + p.name + " is declared twice");
        const bool in = find(attrs, "in") != nullptr;
        const bool out = find(attrs, "out") != nullptr;
        // No direction attribute means in; [out] alone gives only out, and [in, out] gives both
        // flags.
        p.flags = (in || !out ? PARAMFLAG_FIN : 0) | (out ? PARAMFLAG_FOUT : 0);
        // Any out parameter, [in, out] included, must be VARIANT*.
        if (out && p.vt != (VT_VARIANT | VT_BYREF))
            fail(attrs.empty() ? name.line : attrLine,
                 "out parameter " + p.name + " must be a VARIANT*");
        return p;
    }

    void coclass(tlb::Library& lib, const std::vector<Attribute>& attrs) {
        const Token name = declaredName("the coclass's name");
        newEntryName(name);
        onlyAllowed(attrs, {"uuid", "version", "helpstring"}, "a coclass");
        tlb::Coclass c;
        c.name = name.text;
        c.clsid = uuid(attrs, name.line, "coclass " + c.name);
        newGuid(c.clsid, name.line);
        std::tie(c.major, c.minor) = version(attrs);
        c.doc = helpString(attrs);
        // Every coclass is marked creatable; its interfaces are listed as "[default] interface
        // Name;".
        c.typeFlags = TYPEFLAG_FCANCREATE;
        expect("{");
        bool haveDefault = false;
        std::set<std::string> members;
        while (!accept("}")) {
            if (lex_.peek().kind == Kind::End)
                fail(lex_.peek().line, "missing '}' at the end of coclass " + c.name);
            auto memberAttrs = attributes();
            onlyAllowed(memberAttrs, {"default"}, "a coclass's interface");
            expectWord("interface");
            const Token iname = identifier("an interface's name");
            expect(";");
            const auto it = interfaces_.find(iname.text);
            if (it == interfaces_.end())
                fail(iname.line, "unknown interface " + iname.text);
            // Listed names are compared exactly, since they must already match an interface's
            // spelling in interfaces_.
            if (!members.insert(iname.text).second)
                fail(iname.line, "interface " + iname.text + " is listed twice");
            if (c.implTypes.size() >= tlb::kMaxImplTypes)
                fail(iname.line, "too many interfaces in coclass " + c.name);
            tlb::ImplType t{it->second, 0};
            if (const Attribute* d = find(memberAttrs, "default")) {
                noArgument(*d);
                // A default interface is optional, but at most one member may carry it.
                if (haveDefault)
                    fail(d->line, "coclass " + c.name + " has two default interfaces");
                haveDefault = true;
                t.flags = IMPLTYPEFLAG_FDEFAULT;
            }
            c.implTypes.push_back(t);
        }
        expect(";");
        lib.entries.emplace_back(std::move(c));
    }

    Lexer lex_;
    bool stdoleImported_ = false;
    // Upper-cased names of all interfaces and coclasses, for the case-insensitive clash check.
    std::set<std::string> entryNames_;
    std::size_t entryCount_ = 0;
    std::unordered_set<GUID> guids_;
    // Maps each interface name, exactly as written, to its iid for later coclass lookups.
    std::map<std::string, IID> interfaces_;
};

} // namespace

// A fresh Parser per call, so no names, uuids or import state carry over between calls.
std::variant<automation::tlb::Library, ParseError> parse(std::string_view text) {
    try {
        return Parser(text).parseFile();
    } catch (const Failure& f) {
        return f.error;
    }
}

std::string formatError(std::string_view fileName, const ParseError& error) {
    // Gives "file:line: message", for example "a.ridl:12: uuid used twice".
    return std::string(fileName) + ":" + std::to_string(error.line) + ": " + error.message;
}

} // namespace tlbgen
