#include "wordfindauto/wordfindauto.h"

#include "wordfindauto/calllog.h"

#include "automation/rpc/wire.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>

namespace vellacor {

using automation::comserv::TAutoObjectFactory;
using automation::comserv::TClassInstancing;
using automation::comserv::TComObjectFactory;
using automation::comserv::TComServer;
using automation::comserv::TThreadingModel;

namespace {

// The row of one call: added when the call starts, given its end time when its work is done. A
// call that fails never reaches close(), so its row keeps no end time.
class LogRow {
public:
    LogRow(int image, const AnsiString& caption, const AnsiString& rack) {
        const AnsiString start = NowText();
        if (TCallLog* log = CallLog())
            row_ = log->AddRow(image, caption, rack, start);
    }
    void setImage(int image) {
        if (TCallLog* log = CallLog(); log && row_ >= 0)
            log->SetRowImage(row_, image);
    }
    void close() {
        const AnsiString end = NowText();
        if (TCallLog* log = CallLog(); log && row_ >= 0)
            log->SetRowEndTime(row_, end);
    }

private:
    int row_ = -1;
};

// The variant behind an out-parameter; a caller in this process may pass none.
Variant& target(Variant* parameter) {
    if (!parameter)
        throw EOleSysError(AnsiString(), E_POINTER);
    return *parameter;
}

// The searches read the shared finder's text; before any list is loaded there is none.
const wordsearch::WordIndex* sharedWords() {
    const TQuillbox* finder = SharedFinder();
    return finder && finder->FWordText() ? finder->FWordText().get() : nullptr;
}

// What one reply can carry of an answer that is appended to results: the wire's elements of
// one array less those that results holds, and letters such that every word at its widest on
// the wire (a variant of a string: 6 bytes and 2 for each letter) fits in one frame beside
// the rest of the reply. Past that the answer could never be delivered.
wordsearch::AnswerLimit replyLimit(const Variant* results) {
    using automation::rpc::Limits;
    constexpr std::size_t kRoom = 64 * 1024; // the frame's header, the other arguments
    constexpr std::size_t kLetters =
        (Limits::kMaxFrameBytes - kRoom - 6 * std::size_t(Limits::kMaxArrayElements)) / 2;
    wordsearch::AnswerLimit limit{Limits::kMaxArrayElements, kLetters};
    if (!results || !results->deref().isArray())
        return limit;
    const SafeArray& held = results->deref().parray();
    std::size_t letters = 0;
    for (std::size_t i = 0; i < held.elementCount(); ++i)
        if (const Variant& e = held.at(i).deref(); e.vt() == VT_BSTR)
            letters += e.bstrVal().length();
    limit.words -= std::min(limit.words, held.elementCount());
    limit.letters -= std::min(limit.letters, letters);
    return limit;
}

// The search under the limit of one reply: an answer past it fails as the layer fails a reply
// that cannot go, and stops the search before its lists take the memory.
template <class Search>
std::vector<AnsiString> searchForReply(const Variant* results, Search search) {
    try {
        return search(replyLimit(results));
    } catch (const wordsearch::AnswerTooLarge&) {
        throw EOleSysError(automation::rpc::kAnswerTooLargeText, RPC_S_OUT_OF_RESOURCES_HR);
    }
}

// The append step for every word, in order. After the first word has gone in the literal way,
// the array is known to be one-dimensional with room for a string; when the rest cannot run
// into the largest bound or the largest array either, the array grows once for all of them,
// which leaves it as the word-by-word growth would.
void appendAll(Variant* results, const std::vector<AnsiString>& words) {
    if (words.empty())
        return;
    Variant& array = target(results);
    AppendWord(array, words.front());
    SafeArray& a = array.deref().parray();
    const std::size_t rest = words.size() - 1;
    const std::int64_t high = array.arrayHighBound(1);
    const bool strings = a.elementType() == VT_BSTR || a.elementType() == VT_VARIANT;
    if (!strings || high + std::int64_t(rest) > std::numeric_limits<std::int32_t>::max() ||
        a.elementCount() + rest > SafeArray::kMaxElements) {
        for (std::size_t i = 1; i < words.size(); ++i)
            AppendWord(array, words[i]);
        return;
    }
    array.arrayRedim(static_cast<std::int32_t>(high + std::int64_t(rest)));
    const std::size_t first = a.elementCount() - rest;
    for (std::size_t i = 0; i < rest; ++i)
        a.at(first + i) = Variant(BStr::fromAnsi(words[i + 1]));
}

// The entries of arrAttachedWords read as the runtime reads a variant array: the high bound of
// its first dimension; entry i at index i, an array whose element 0 is CrossPattern as text and
// element 1 SquareIndex as an integer. A read that fails raises the runtime's text. A value
// once read is kept: reading it again gives the same.
class VariantEntries final : public wordsearch::AttachedEntries {
public:
    explicit VariantEntries(const Variant& entries) : entries_(entries) {}

    int32_t highBound() override { return entries_.arrayHighBound(1); }

    AnsiString crossPattern(int32_t i) override {
        Read& read = entry(i);
        if (!read.crossPattern)
            read.crossPattern = read.entry.arrayGet({0}).toAnsi();
        return *read.crossPattern;
    }

    int32_t squareIndex(int32_t i) override {
        Read& read = entry(i);
        if (!read.squareIndex)
            read.squareIndex = read.entry.arrayGet({1}).toInt();
        return *read.squareIndex;
    }

private:
    struct Read {
        Variant entry;
        std::optional<AnsiString> crossPattern;
        std::optional<int32_t> squareIndex;
    };

    Read& entry(int32_t i) {
        if (const auto it = read_.find(i); it != read_.end())
            return it->second;
        Variant entry = entries_.arrayGet({i});
        return read_.emplace(i, Read{std::move(entry), {}, {}}).first->second;
    }

    const Variant& entries_;
    std::unordered_map<int32_t, Read> read_;
};

} // namespace

void AppendWord(Variant& results, const AnsiString& word) {
    const std::int32_t high = results.arrayHighBound(1);
    // The runtime's integers wrap: past the largest bound the resize itself fails.
    const auto next = static_cast<std::int32_t>(static_cast<std::uint32_t>(high) + 1u);
    results.arrayRedim(next);
    results.arrayPut({next}, Variant(BStr::fromAnsi(word)));
}

TQuillbox::TQuillbox(TComObjectFactory& factory) : TAutoObject(factory) {}

ComPtr<TQuillbox> TQuillbox::CreateWithText(TWordText text) {
    ComPtr<TQuillbox> object(new TQuillbox());
    object->wordText_ = std::move(text);
    return object;
}

HRESULT TQuillbox::GetWordRack(const BStr& Arack, Variant* Avarriant, std::int16_t Anoption) {
    return SafeCall([&] {
        const AnsiString rack = Arack.toAnsi();
        LogRow row(imgRack, rack, AnsiString());
        if (const wordsearch::WordIndex* words = sharedWords())
            appendAll(Avarriant, searchForReply(Avarriant, [&](const auto& limit) {
                          return words->findRackWords(rack, Anoption, limit);
                      }));
        row.close();
    });
}

HRESULT TQuillbox::GetWordSelection(const BStr& Arack, const BStr& apattern, Variant* arrWords) {
    return SafeCall([&] {
        const AnsiString pattern = apattern.toAnsi();
        const AnsiString rack = Arack.toAnsi();
        LogRow row(imgSelection, pattern, rack);
        if (const wordsearch::WordIndex* words = sharedWords())
            appendAll(arrWords, searchForReply(arrWords, [&](const auto& limit) {
                          return words->findPatternWords(pattern, rack, limit);
                      }));
        row.close();
    });
}

HRESULT TQuillbox::IsValidWord(const BStr& aword, Variant* Value) {
    return SafeCall([&] {
        Variant& answer = target(Value);
        answer.clear();
        answer = Variant(false);
        const AnsiString word = aword.toAnsi();
        LogRow row(imgNotFound, word, AnsiString());
        if (const TWordText& list = WordList(); list && list->findLine(word) >= 0) {
            row.setImage(imgFound);
            answer = Variant(true);
        }
        row.close();
    });
}

HRESULT TQuillbox::GetWordAttached(const Variant& arrAttachedWords, const BStr& Arack,
                                   const BStr& apattern, Variant* arrResults) {
    return SafeCall([&] {
        const AnsiString pattern = apattern.toAnsi();
        const AnsiString rack = Arack.toAnsi();
        LogRow row(imgAttached, pattern, rack);
        Variant& answer = target(arrResults);
        answer = Variant(false);
        // The answer's array starts with an empty element, which counts against the limit.
        Variant results(SafeArray::vector(VT_BSTR, 0, 0));
        std::vector<AnsiString> found;
        if (const wordsearch::WordIndex* words = sharedWords()) {
            VariantEntries entries(arrAttachedWords);
            found = searchForReply(&results, [&](const auto& limit) {
                return words->findAttachedWords(entries, rack, pattern, limit);
            });
        }
        if (!found.empty()) {
            appendAll(&results, found);
            answer = std::move(results);
        }
        row.close();
    });
}

void RegisterFinderFactory(TComServer& server) {
    TAutoObjectFactory::Create<TQuillbox>(server, CLASS_Quillbox, TClassInstancing::ciMultiInstance,
                                          TThreadingModel::tmSingle);
}

} // namespace vellacor
