/*
 * Implements the shared test helpers: a call log that keeps its rows in a vector, a word-list
 * fixture loaded into the process's word data, a COM server wrapper with the TQuillbox factory
 * registered, and builders and readers for the SAFEARRAY variants passed through IQuillbox.
 * RecordingLog installs itself as the call log for as long as it lives, and AddRow returns the row
 * index that SetRowImage and SetRowEndTime use later. LoadedList frees the word data before
 * loading and again when it is destroyed, so fixtures must not overlap. takeErrorObject empties
 * the thread's error slot as it reads it.
 */
#include "servertest/support.h"

#include "automation/errorinfo.h"
#include "testsupport/environment.h"
#include "vcl/exceptions.h"
#include "wordfindauto/worddata.h"

#include <QFile>

#include <stdexcept>

namespace servertest {

int RecordingLog::AddRow(int image, const AnsiString& caption, const AnsiString& rack,
                         const AnsiString& startTime) {
    // A new row has no end time until SetRowEndTime sets one.
    rows.push_back({image, caption, rack, startTime, std::nullopt});
    // The returned index is the row number passed later to SetRowImage and SetRowEndTime.
    return static_cast<int>(rows.size()) - 1;
}

void RecordingLog::SetRowImage(int row, int image) {
    // at throws std::out_of_range for a row index that was never returned by AddRow.
    rows.at(static_cast<std::size_t>(row)).image = image;
}

void RecordingLog::SetRowEndTime(int row, const AnsiString& endTime) {
    rows.at(static_cast<std::size_t>(row)).end = endTime;
}

LoadedList::LoadedList(const std::string& bytes) : LoadedList(&bytes, 0) {}

LoadedList LoadedList::missing() {
    // The copy constructor is deleted, so this return depends on the guaranteed copy elision of
    // C++17.
    return LoadedList(nullptr, 0);
}

// A null bytes pointer writes no file, so the load below fails; the unnamed int only tells this
// constructor apart from the public one.
LoadedList::LoadedList(const std::string* bytes, int) {
    // Frees any word data already loaded, so an earlier list cannot remain after a failed load.
    vellacor::FreeWordData();
    path_ = dir_.path() + QStringLiteral("/twx.txt");
    if (bytes) {
        QFile file(path_);
        // A short write throws, so a test never runs against a partial file.
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(bytes->data(), static_cast<qint64>(bytes->size())) !=
                static_cast<qint64>(bytes->size()))
            throw std::runtime_error("cannot write the word list fixture");
    }
    // Only EFOpenError is turned into failure(); any other exception from the load leaves the
    // constructor.
    try {
        vellacor::LoadWordData(path_);
    } catch (const EFOpenError& e) {
        failure_ = e.message();
    }
}

LoadedList::~LoadedList() {
    vellacor::FreeWordData();
}

std::string crlfLines(const Words& lines) {
    // For example {"CAT", "DOG"} gives "CAT\r\nDOG\r\n", and an empty list gives an empty string.
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

Server::Server(automation::comserv::TStartMode mode) : server_(mode, testsupport::programPath()) {
    // Registers the TQuillbox factory with this server, which is what factory() later takes as the
    // front entry.
    vellacor::RegisterFinderFactory(server_);
}

ComPtr<IQuillbox> Server::create() {
    ComPtr<IQuillbox> object;
    if (FAILED(factory().CreateInstance(nullptr, IID_IQuillbox, object.putVoid())))
        throw std::runtime_error("the factory made no object");
    return object;
}

Variant wordArray(const Words& words, VARTYPE elementType) {
    // Bounds 0 to n: element 0 plus n words, e.g. two words give bounds 0..2.
    SafeArray array = SafeArray::vector(elementType, 0, static_cast<std::int32_t>(words.size()));
    // For a variant array, element 0 is set to an empty BSTR variant; other element types leave
    // element 0 as the array created it.
    if (elementType == VT_VARIANT)
        array.at(0) = Variant(BStr());
    for (std::size_t i = 0; i < words.size(); ++i)
        if (FAILED(array.putElement(std::vector<std::int32_t>{static_cast<std::int32_t>(i + 1)},
                                    Variant(BStr::fromUtf8(words[i])))))
            throw std::runtime_error("a word that does not fit the element type");
    return Variant(std::move(array));
}

Words wordsOf(const Variant& results) {
    Words words;
    // Starts at 1, skipping element 0; the lower bound is never read.
    for (std::int32_t i = 1, high = results.arrayHighBound(1); i <= high; ++i)
        words.push_back(results.arrayGet({i}).toBStr().toUtf8());
    return words;
}

Words elementsOf(const Variant& array) {
    Words words;
    for (std::int32_t i = array.arrayLowBound(1), high = array.arrayHighBound(1); i <= high; ++i)
        words.push_back(array.arrayGet({i}).toBStr().toUtf8());
    return words;
}

Variant attachedWord(const char* crossPattern, std::int32_t squareIndex) {
    // Five elements at indexes 0 to 4, in the order the comment in the header gives.
    return variantArray(0, {Variant::fromAnsi(crossPattern), Variant(squareIndex),
                            Variant(std::int32_t(0)), Variant(std::int32_t(0)),
                            Variant(std::int32_t(0))});
}

Variant attachedWords(const std::vector<Variant>& entries) {
    // The empty element 0 comes first, then the entries from index 1.
    std::vector<Variant> elements{Variant()};
    elements.insert(elements.end(), entries.begin(), entries.end());
    return variantArray(0, elements);
}

Variant variantArray(std::int32_t low, const std::vector<Variant>& elements) {
    // High bound = low + n - 1, computed in 64 bits: low 0 with three elements gives 0..2, and an
    // empty list gives low - 1.
    SafeArray array = SafeArray::vector(
        VT_VARIANT, low, static_cast<std::int32_t>(low + std::int64_t(elements.size()) - 1));
    for (std::size_t i = 0; i < elements.size(); ++i)
        array.at(i) = elements[i];
    return Variant(std::move(array));
}

ErrorObject takeErrorObject() {
    ErrorObject out;
    ComPtr<IErrorInfo> info;
    // GetErrorInfo takes the object out of the slot and returns S_FALSE when there is none; either
    // way, nothing is present.
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return out;
    out.present = true;
    BStr source, description;
    (void)info->GetGUID(&out.guid);
    (void)info->GetSource(&source);
    (void)info->GetDescription(&description);
    out.source = source.toUtf8();
    out.description = description.toUtf8();
    return out;
}

} // namespace servertest
