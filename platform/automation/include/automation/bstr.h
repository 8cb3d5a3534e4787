#pragma once
// Automation strings: UTF-16 text held by value. A null string and the empty string are alike.
//
// Text of up to kLocalUnits units lives inside the object: the words that cross the object RPC
// by the thousand then cost no allocation each, and a BStr is no larger than a SafeArray, so a
// Variant does not grow for it.

#include "ansi/ansi.h"

#include <QString>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

class BStr {
public:
    static constexpr std::size_t kLocalUnits = 21;

    BStr() noexcept { local_[0] = u'\0'; }
    BStr(std::u16string_view text) { assign(text.data(), text.size()); }
    BStr(const std::u16string& text) : BStr(std::u16string_view(text)) {}
    BStr(const char16_t* text) : BStr(std::u16string_view(text ? text : u"")) {}
    BStr(const char*) = delete; // 8-bit text has a code page: use fromAnsi or fromUtf8

    BStr(const BStr& other) { assign(other.data(), other.size_); }
    BStr(BStr&& other) noexcept { take(other); }
    BStr& operator=(const BStr& other) {
        if (this != &other) {
            BStr copy(other);
            release();
            take(copy);
        }
        return *this;
    }
    BStr& operator=(BStr&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~BStr() { release(); }

    // count UTF-16 units in the machine's order at any alignment, as a frame holds them.
    static BStr fromUnits(const void* units, std::size_t count) {
        BStr s;
        char16_t* out = s.allocate(count);
        std::memcpy(out, units, count * sizeof(char16_t));
        out[count] = u'\0';
        return s;
    }

    // From and to 8-bit text in the ANSI code page, as the programs convert at the boundary.
    static BStr fromAnsi(std::string_view text) { return BStr(ansi::toUtf16(text)); }
    AnsiString toAnsi() const { return ansi::fromUtf16(str()); }

    static BStr fromQString(const QString& text) {
        return BStr(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                        static_cast<std::size_t>(text.size())));
    }
    QString toQString() const {
        return QString(reinterpret_cast<const QChar*>(data()), static_cast<qsizetype>(size_));
    }
    static BStr fromUtf8(std::string_view text) {
        return fromQString(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
    std::string toUtf8() const { return toQString().toStdString(); }

    std::u16string_view str() const { return {data(), size_}; }
    const char16_t* data() const { return heap_ ? heap_ : local_; }
    const char16_t* c_str() const { return data(); } // ends with a NUL unit
    std::size_t length() const { return size_; }
    bool empty() const { return size_ == 0; }

    friend bool operator==(const BStr& a, const BStr& b) { return a.str() == b.str(); }

private:
    // Room for count units and the NUL; the old text is gone.
    char16_t* allocate(std::size_t count) {
        if (count > kLocalUnits)
            heap_ = new char16_t[count + 1];
        size_ = static_cast<std::uint32_t>(count);
        return heap_ ? heap_ : local_;
    }
    void assign(const char16_t* text, std::size_t count) {
        char16_t* out = allocate(count);
        std::char_traits<char16_t>::copy(out, text, count);
        out[count] = u'\0';
    }
    void take(BStr& other) noexcept {
        size_ = other.size_;
        heap_ = std::exchange(other.heap_, nullptr);
        if (!heap_) // the whole room: a copy of fixed size is a few moves, not a call
            std::memcpy(local_, other.local_, sizeof local_);
        other.size_ = 0;
        other.local_[0] = u'\0';
    }
    void release() noexcept {
        delete[] heap_;
        heap_ = nullptr;
        size_ = 0;
        local_[0] = u'\0';
    }

    char16_t* heap_ = nullptr; // the text when it does not fit local_
    std::uint32_t size_ = 0;
    char16_t local_[kLocalUnits + 1];
};
