#pragma once
// Automation strings: UTF-16 text held by value. A null string and the empty string are alike.

#include "ansi/ansi.h"

#include <QString>
#include <string>
#include <string_view>

class BStr {
public:
    BStr() = default;
    BStr(std::u16string text) : text_(std::move(text)) {}
    BStr(std::u16string_view text) : text_(text) {}
    BStr(const char16_t* text) : text_(text ? text : u"") {}
    BStr(const char*) = delete; // 8-bit text has a code page: use fromAnsi or fromUtf8

    // From and to 8-bit text in the ANSI code page, as the programs convert at the boundary.
    static BStr fromAnsi(std::string_view text) { return BStr(ansi::toUtf16(text)); }
    AnsiString toAnsi() const { return ansi::fromUtf16(text_); }

    static BStr fromQString(const QString& text) {
        return BStr(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                        static_cast<std::size_t>(text.size())));
    }
    QString toQString() const {
        return QString(reinterpret_cast<const QChar*>(text_.data()),
                       static_cast<qsizetype>(text_.size()));
    }
    static BStr fromUtf8(std::string_view text) {
        return fromQString(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
    std::string toUtf8() const { return toQString().toStdString(); }

    const std::u16string& str() const { return text_; }
    std::size_t length() const { return text_.size(); }
    bool empty() const { return text_.empty(); }

    friend bool operator==(const BStr&, const BStr&) = default;

private:
    std::u16string text_;
};
