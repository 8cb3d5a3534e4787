#pragma once
// Shared pieces of the server's tests: the rows a call log receives, a word list loaded from
// a file of given bytes, a COM server object with the class factory of TQuillbox, and helpers
// that make and read the variants that cross IQuillbox.

#include "automation/comserv.h"
#include "testsupport/vclapp.h"
#include "wordfindauto/calllog.h"
#include "wordfindauto/wordfindauto.h"

#include <QTemporaryDir>

#include <optional>
#include <string>
#include <vector>

namespace servertest {

using testsupport::testApplication;

using Words = std::vector<std::string>;

// Records every row as the log window would hold it.
class RecordingLog final : public vellacor::TCallLog {
public:
    struct Row {
        int image;
        AnsiString caption;
        AnsiString rack;
        AnsiString start;
        std::optional<AnsiString> end;
    };

    RecordingLog() { vellacor::SetCallLog(this); }
    ~RecordingLog() override { vellacor::SetCallLog(nullptr); }

    int AddRow(int image, const AnsiString& caption, const AnsiString& rack,
               const AnsiString& startTime) override;
    void SetRowImage(int row, int image) override;
    void SetRowEndTime(int row, const AnsiString& endTime) override;

    std::vector<Row> rows;
};

// A word list file of the given bytes in a folder of its own, loaded into the process's word
// data while it lives.
class LoadedList {
public:
    explicit LoadedList(const std::string& bytes);
    // A folder without the file: the load fails.
    static LoadedList missing();
    ~LoadedList();
    LoadedList(const LoadedList&) = delete;
    LoadedList& operator=(const LoadedList&) = delete;

    const QString& path() const { return path_; }
    // The message of the load's EFOpenError; empty when the file loaded.
    const AnsiString& failure() const { return failure_; }

private:
    LoadedList(const std::string* bytes, int);
    QTemporaryDir dir_;
    QString path_;
    AnsiString failure_;
};

// Lines joined with CR LF after each.
std::string crlfLines(const Words& lines);

// A COM server object (standalone unless given) with the class factory of TQuillbox, and
// objects made by it as a client would get them.
class Server {
public:
    explicit Server(
        automation::comserv::TStartMode mode = automation::comserv::TStartMode::smStandalone);
    ComPtr<IQuillbox> create();
    automation::comserv::TComServer& comServer() { return server_; }
    automation::comserv::TComObjectFactory& factory() { return *server_.Factories().front(); }

private:
    automation::comserv::TComServer server_;
};

// A TResultWords: element 0 empty, then the words; VT_BSTR elements unless another type.
Variant wordArray(const Words& words = {}, VARTYPE elementType = VT_BSTR);
// Elements 1 to the high bound as text (any array type); throws for a variant without one.
Words wordsOf(const Variant& results);
// The array's elements from its lower bound to its high bound, as text.
Words elementsOf(const Variant& array);

// One TAttachedWord: CrossPattern, SquareIndex, MainDirection 0, CrossStartCol and Row 0.
Variant attachedWord(const char* crossPattern, std::int32_t squareIndex);
// A TAttachedWords: an empty element 0, then the entries.
Variant attachedWords(const std::vector<Variant>& entries);
// An array of variants with the given bounds and elements (from the lower bound).
Variant variantArray(std::int32_t low, const std::vector<Variant>& elements);

// The thread's error object, taken out of its slot.
struct ErrorObject {
    bool present = false;
    GUID guid;
    std::string source;
    std::string description;
};
ErrorObject takeErrorObject();

} // namespace servertest
