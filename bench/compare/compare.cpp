// Side by side in one run, each pair in turns with its medians and ratio:
//   the searches against the floor of a scan (one pass over the list in memory), and the word
//   list's load against the floor of a one-pass index (line offsets, letter masks, length groups);
//   the log's cost per call with no log, at 0 rows and at 50,000 rows, and its memory per row;
//   an empty Qt Widgets program's start and Vellacor's start until it is ready;
//   a loopback TCP echo of a warm query's bytes, the warm query itself and the same call on a
//   held object; a held object's call on the real server against the test server's small
//   call, before and after 50,000 calls;
//   a plain QTableWidget fill and the client's listing (bench_compare_listing);
//   last, the load, with the heap set to keep its memory (see load()).
// Usage: bench_compare [ROUNDS [GROUP...]] with the groups searches, log, start, rpc, held,
// listing and load (all when none is named; the searches take five times the rounds).

#include "benchsupport.h"
#include "sides.h"

#include "RpcTest_TLB.h"
#include "Vellacor_TLB.h"
#include "automation/com.h"
#include "automation/rpc/wire.h"
#include "rpctest/support.h"
#include "servertest/support.h"
#include "vellacor/frmMain.h"
#include "wordfindauto/worddata.h"
#include "wordsearch/wordindex.h"
#include "wordsearch/wordsearch.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace benchcompare;
using namespace benchsupport;
using namespace wordsearch;

namespace {

int rounds = 15;

// Reads the whole file in binary mode, so CR and LF bytes reach the scanners below unchanged.
std::string readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// -- Searches and load -------------------------------------------------------------------------

// The least a search of the list does: one pass over every word's letters, kept in memory,
// with a test of each against the rack's.
struct Letters {
    // One bit per distinct letter: 'A' is bit 0 and 'Z' is bit 25. How often a letter repeats is
    // not kept.
    uint32_t mask;
    uint32_t length;
};

// Words are split at CR, LF or space. The length > 0 test means a run of separators, such as CR
// LF, yields no empty entries.
std::vector<Letters> lettersOf(std::string_view text) {
    std::vector<Letters> words;
    uint32_t mask = 0, length = 0;
    for (const char c : text) {
        if (c != '\r' && c != '\n' && c != ' ') {
            // Masking the shift with 31 keeps it below 32 for any byte, not only A to Z.
            mask |= 1u << ((c - 'A') & 31);
            ++length;
        } else if (length > 0) {
            words.push_back({mask, length});
            mask = length = 0;
        }
    }
    return words;
}

// A word fits when every letter bit it has is also in the rack and it is no longer than the rack.
// With RETAINS, "TEAR" fits (4 ≤ 7), and so does "TEETER" (6 ≤ 7), because repeats are not
// counted. The bool adds 0 or 1.
std::size_t scanFloor(const std::vector<Letters>& words, uint32_t rackMask, uint32_t rackLength) {
    std::size_t fitting = 0;
    for (const Letters& w : words)
        fitting += (w.mask & ~rackMask) == 0 && w.length <= rackLength;
    return fitting;
}

// The floor of an index: one pass over the bytes for line offsets and each line's letter mask,
// the lines grouped by length.
std::size_t loadFloor(std::string_view bytes) {
    std::vector<uint32_t> offsets;
    // 64 buckets by line length. Every line of 63 bytes or more goes into bucket 63.
    std::array<std::vector<std::pair<uint32_t, uint32_t>>, 64> groups;
    std::size_t start = 0;
    uint32_t mask = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n') {
            mask |= 1u << ((c - 'A') & 31);
            continue;
        }
        // Skips empty lines. After the CR of a CR LF pair, start becomes i + 1, so the LF at i + 1
        // has i == start and adds nothing.
        if (i > start) {
            offsets.push_back(static_cast<uint32_t>(start));
            groups[std::min<std::size_t>(i - start, 63)].emplace_back(start, mask);
        }
        mask = 0;
        start = i + 1;
    }
    // Offsets plus grouped entries, which is twice the line count. The result is returned so the
    // caller can use the work.
    std::size_t n = offsets.size();
    for (const auto& g : groups)
        n += g.size();
    return n;
}

// Three fixed cross entries, asked for by index 1 to highBound(). Index 1 gives the pattern "?AT"
// on square 1, and index 3 gives "?O" on square 5.
class Entries : public AttachedEntries {
public:
    int32_t highBound() override { return 3; }
    AnsiString crossPattern(int32_t i) override { return kCross[i - 1]; }
    int32_t squareIndex(int32_t i) override { return kSquare[i - 1]; }

private:
    static constexpr const char* kCross[] = {"?AT", "A?E", "?O"};
    static constexpr int32_t kSquare[] = {1, 3, 5};
};

void searches(const std::string& bytes) {
    // The index and the letter list are built once, before any timing, from the same text.
    const WordIndex index = WordIndex::fromFileBytes(bytes);
    const std::vector<Letters> words = lettersOf(index.text());
    // Every side adds its result here. A zero total at the end prints a note, so no result goes
    // unused.
    std::size_t sink = 0;
    // Builds the rack mask from A to Z only, so a '#' blank adds no bit. The length, though,
    // counts every character via strlen.
    const auto floorSide = [&](const char* rack) {
        uint32_t mask = 0;
        for (const char* c = rack; *c; ++c)
            if (*c >= 'A' && *c <= 'Z')
                mask |= 1u << (*c - 'A');
        const auto length = static_cast<uint32_t>(std::strlen(rack));
        // mask and length are copied into the lambda because they are locals of floorSide, which
        // has returned by the time the Side runs.
        return Side{"scan floor: one pass over the words' letters", [&, mask, length] {
                        return microsecondsEach(1, [&] { sink += scanFloor(words, mask, length); });
                    }};
    };
    // run is captured by value because the std::function argument ends when search returns.
    const auto search = [&](const std::string& name, std::function<std::size_t()> run) {
        return Side{name, [&, run] { return microsecondsEach(1, [&] { sink += run(); }); }};
    };
    // The searches take five times the rounds: 75 with the default of 15.
    const int n = rounds * 5;
    comparePair("Rack search RETAINS", "us", floorSide("RETAINS"),
                search("findRackWords(RETAINS, foFromRack)",
                       [&] { return index.findRackWords("RETAINS", foFromRack).size(); }),
                n);
    // The floor is given "RETAI", since the two blanks have no letter to add to the mask.
    comparePair("Rack search RETAI## (two blanks)", "us", floorSide("RETAI"),
                search("findRackWords(RETAI##, foFromRack)",
                       [&] { return index.findRackWords("RETAI##", foFromRack).size(); }),
                n);
    comparePair("Rack search, all rack letters", "us", floorSide("RETAINS"),
                search("findRackWords(RETAINS, foAllRackLetters)",
                       [&] { return index.findRackWords("RETAINS", foAllRackLetters).size(); }),
                n);
    comparePair("Pattern search ??A??E?", "us", floorSide("RETAINS"),
                search("findPatternWords(??A??E?, RETAINS)",
                       [&] { return index.findPatternWords("??A??E?", "RETAINS").size(); }),
                n);
    comparePair("Attached-words search ?A?E?", "us", floorSide("RETAIN"),
                search("findAttachedWords(?A?E?, RETAIN#)",
                       [&] {
                           // A fresh Entries is made inside each timed call.
                           Entries entries;
                           return index.findAttachedWords(entries, "RETAIN#", "?A?E?").size();
                       }),
                n);
    if (sink == 0)
        std::printf("(no words found)\n");
}

// Fresh memory costs a page fault on its first touch, dear on this kind of machine and paid by
// any index alike; the heap keeps what it gets here, so that the rounds measure the work.
void load(const std::string& bytes) {
    // Requests below 256 MiB (268,435,456 bytes) come from the heap rather than fresh mmaps. Free
    // memory under 512 MiB at the top is not returned to the system.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    std::size_t sink = 0;
    comparePair("Word list load from bytes in memory", "ms",
                Side{"one-pass floor: offsets, masks, length groups",
                     [&] { return microsecondsEach(1, [&] { sink += loadFloor(bytes); }) / 1000; }},
                Side{"WordIndex::fromFileBytes",
                     [&] {
                         // The copy is made outside microsecondsEach and moved in, so copying the
                         // bytes is not part of the time.
                         std::string copy = bytes;
                         return microsecondsEach(
                                    1,
                                    [&] {
                                        sink +=
                                            WordIndex::fromFileBytes(std::move(copy)).lineCount();
                                    }) /
                                1000;
                     }},
                rounds * 3);
    if (sink == 0)
        std::printf("(no lines)\n");
}

// -- The log -----------------------------------------------------------------------------------

class DiscardingLog final : public vellacor::TCallLog {
public:
    // Every row is thrown away, so this side measures the call and the pump with no log work at
    // all.
    int AddRow(int, const AnsiString&, const AnsiString&, const AnsiString&) override { return 0; }
    void SetRowImage(int, int) override {}
    void SetRowEndTime(int, const AnsiString&) override {}
};

// Each timed sample makes 200 IsValidWord calls.
constexpr int kCallsPerSample = 200;
// Used both for the rows put into the big log and for the untimed calls in held().
constexpr int kBigLog = 50000;

void log() {
    servertest::Server server;
    const ComPtr<IQuillbox> box = server.create();
    // One call as the server serves it: the call, then the pending messages.
    const auto calls = [&] {
        Variant value;
        return microsecondsEach(kCallsPerSample, [&] {
            // Any result other than S_OK is reported but does not stop the samples.
            if (box->IsValidWord(u"zymurgy", &value) != S_OK)
                std::printf("IsValidWord failed\n");
            QCoreApplication::processEvents();
        });
    };
    const auto shown = [](vellacor::TForm1& form) {
        form.show();
        QCoreApplication::processEvents();
    };

    // Built and filled once. It is reused by the full side across every round.
    vellacor::TForm1 big(QStringLiteral(TWX_PATH));
    const auto heap = [] {
        const struct mallinfo2 m = mallinfo2();
        // Bytes in use in the arena plus bytes held in mmapped blocks, from mallinfo2.
        return m.uordblks + m.hblkhd;
    };
    const std::size_t loaded = heap();
    for (int i = 0; i < kBigLog; ++i)
        big.AddRow(vellacor::imgFound, "zymurgy", "", vellacor::NowText());
    // Rows that come while no message is handled leave posted events; they go with the first
    // pass of the loop, as after every call in the server.
    shown(big);
    const std::size_t filled = heap();
    // The heap growth is divided by the row count. For example, 5,000,000 bytes over 50,000 rows
    // prints 100.
    std::printf("Log memory per row, %d rows: %.0f bytes of heap (model's own count %.0f)\n",
                kBigLog, double(filled - loaded) / kBigLog,
                double(big.LogRows->memoryBytes()) / kBigLog);

    DiscardingLog none;
    const Side noLog{"IsValidWord + pump, no log", [&] {
                         // Set on every round, because the other sides leave the log set to
                         // nullptr when they finish.
                         vellacor::SetCallLog(&none);
                         return calls();
                     }};
    const Side empty{"IsValidWord + pump, log window at 0 rows", [&] {
                         // A new empty log window for each round. The log is set to nullptr before
                         // this form goes out of scope at the end of the lambda.
                         vellacor::TForm1 form(QStringLiteral(TWX_PATH));
                         shown(form);
                         const double us = calls();
                         vellacor::SetCallLog(nullptr);
                         return us;
                     }};
    const Side full{"IsValidWord + pump, log window at 50,000 rows", [&] {
                        vellacor::SetCallLog(&big);
                        const double us = calls();
                        vellacor::SetCallLog(nullptr);
                        return us;
                    }};
    // The empty side is shared by both pairs, so the two ratios have the same 0-row figure on one
    // side.
    comparePair("The log's cost per call", "us", noLog, empty, rounds);
    comparePair("The log's cost per call, by its length", "us", empty, full, rounds);
    // Leaves no log set when big and none are destroyed at the end of log().
    vellacor::SetCallLog(nullptr);
}

// -- Start to ready ----------------------------------------------------------------------------

void start(rpctest::Machine& machine) {
    const QString twin = rpctest::program("vellacor_scripted");
    // A failed registration is reported, but the rounds still run.
    if (machine.run(twin, {"-regserver"}) != 0)
        std::printf("cannot register %s\n", qPrintable(twin));
    const Side empty{"empty Qt Widgets program, start to shown", [&] {
                         QProcess p;
                         p.setProcessEnvironment(machine.environment());
                         const qint64 t0 = monotonicNs();
                         p.start(rpctest::program("bench_emptywidgets"), {});
                         p.waitForFinished(30000);
                         // The child's standard output is read as a monotonic nanosecond stamp.
                         // Subtracting t0 and dividing by 1e6 gives milliseconds.
                         return (p.readAllStandardOutput().trimmed().toLongLong() - t0) / 1e6;
                     }};
    const Side vellacor{"Vellacor, start to ready (its window shown)", [&] {
                            QProcess p;
                            p.setProcessEnvironment(machine.environment());
                            const qint64 t0 = monotonicNs();
                            p.start(twin, {});
                            p.waitForStarted();
                            const qint64 pid = p.processId();
                            qint64 ready = 0;
                            // Polls until twinShownAt reports a nonzero stamp for this process id.
                            rpctest::waitUntil(
                                [&] { return (ready = twinShownAt(machine.home(), pid)) != 0; });
                            // Killed once the stamp is seen, so every round starts a new process.
                            p.kill();
                            p.waitForFinished();
                            return (ready - t0) / 1e6;
                        }};
    comparePair("Start to ready", "ms", empty, vellacor, rounds);
}

// -- Object RPC --------------------------------------------------------------------------------

constexpr int kArrayElements = 1000;
// Each timed sample makes 20 queries or echoes.
constexpr int kQueriesPerSample = 20;

Variant queryWords() {
    // 1,000 BSTRs, QUERYWORD0 to QUERYWORD999, at indexes 0 to 999.
    SafeArray a = SafeArray::vector(VT_BSTR, 0, kArrayElements - 1);
    for (int i = 0; i < kArrayElements; ++i)
        a.at(i) = Variant(BStr::fromQString(QStringLiteral("QUERYWORD%1").arg(i)));
    return Variant(std::move(a));
}

bool sendAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        // Loops over partial sends. MSG_NOSIGNAL turns a closed peer into a failed send instead of
        // SIGPIPE.
        const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool receiveAll(int fd, char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::recv(fd, data, n, 0);
        // A return of 0 means the peer has closed. Like an error, it ends the loop with false.
        if (r <= 0)
            return false;
        data += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// A loopback echo of blocks of size bytes on a thread of its own.
class Echo {
public:
    explicit Echo(std::size_t size) : size_(size) {
        // The address is zeroed, so the port is 0 and the kernel picks a free one. getsockname
        // reads that port back for the connect.
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        thread_ = std::thread([this] {
            // Accepts exactly one connection. It then echoes whole blocks of size_ bytes until a
            // receive or send fails.
            const int peer = ::accept(listener_, nullptr, nullptr);
            const int on = 1;
            ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::string block(size_, '\0');
            while (receiveAll(peer, block.data(), size_) && sendAll(peer, block.data(), size_)) {
            }
            ::close(peer);
        });
        client_ = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(client_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        const int on = 1;
        ::setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    // shutdown makes the echo thread's recv return 0 and end its loop. Only then can join return,
    // so the order here matters.
    ~Echo() {
        ::shutdown(client_, SHUT_RDWR);
        ::close(client_);
        thread_.join();
        ::close(listener_);
    }
    bool roundTrip(std::string& block) {
        // The block is sent and then overwritten in place with the echoed bytes.
        return sendAll(client_, block.data(), size_) && receiveAll(client_, block.data(), size_);
    }

private:
    std::size_t size_;
    int listener_ = -1;
    int client_ = -1;
    std::thread thread_;
};

void rpc(rpctest::Machine& machine) {
    machine.registerServer();
    QProcess* server = machine.start(rpctest::program("rpc_testserver"), {});
    // Waits until the test server's own log says it has registered, before any object is created.
    rpctest::waitUntil([&] { return machine.serverLogged(server->processId(), "registered"); });
    const Variant items = queryWords();
    using namespace automation::rpc;
    // The echo carries as many bytes as one encoded call frame holding the 1,000 strings, so it
    // matches what a query sends.
    const auto bytes = static_cast<std::size_t>(
        encodeFrame(Message{1, CallRequest{1, IID_IDispatch, 1, {items}}}).size());
    Echo echo(bytes);
    std::string block(bytes, 'x');
    const Side tcp{"loopback TCP echo, " + std::to_string(bytes) + " bytes each way", [&] {
                       return microsecondsEach(kQueriesPerSample, [&] {
                           if (!echo.roundTrip(block))
                               std::printf("echo failed\n");
                       });
                   }};
    const Side warm{"warm query: new object, Reverse(1,000 strings), release", [&] {
                        return microsecondsEach(kQueriesPerSample, [&] {
                            // Each query creates its object, makes one call, and releases the
                            // object when box goes out of scope, all inside the timing.
                            ComPtr<ITestBox> box = CoTestBox::CreateRemote("\\\\localhost");
                            // Reverse gets a pointer to a copy, so items is the same for every
                            // call.
                            Variant copy = items;
                            if (FAILED(box->Reverse(&copy)))
                                std::printf("query failed\n");
                        });
                    }};
    comparePair("Object RPC on loopback", "us", tcp, warm, rounds);
    // Created once, outside the timing. Only the calls are measured.
    ComPtr<ITestBox> held = CoTestBox::CreateRemote("\\\\localhost");
    const Side call{"held object: Reverse(1,000 strings)", [&] {
                        return microsecondsEach(kQueriesPerSample, [&] {
                            Variant copy = items;
                            if (FAILED(held->Reverse(&copy)))
                                std::printf("call failed\n");
                        });
                    }};
    comparePair("A call on a held object on loopback", "us", tcp, call, rounds);
    // Released before the server is killed.
    held.reset();
    server->kill();
    server->waitForFinished();
}

// A held object's IDispatch, made on this machine by activation.
ComPtr<IDispatch> remoteObject(const CLSID& clsid) {
    COSERVERINFO server;
    server.pwszName = u"\\\\localhost";
    MULTI_QI qi;
    qi.pIID = &IID_IDispatch;
    // Asks the activator on this machine for one IDispatch on the class.
    const HRESULT hr = CoCreateInstanceEx(clsid, nullptr, CLSCTX_REMOTE_SERVER, &server, 1, &qi);
    if (FAILED(hr) || FAILED(qi.hr))
        std::printf("cannot make the object: 0x%08x\n", static_cast<unsigned>(hr));
    // attach takes the returned pointer as it is.
    return ComPtr<IDispatch>::attach(static_cast<IDispatch*>(qi.pItf));
}

// One late-bound call with every argument by reference, as a scripting client makes it.
class LateCall {
public:
    LateCall(IDispatch* object, const char16_t* method, std::vector<Variant> args)
        : object_(object), args_(std::move(args)) {
        // The DISPID is looked up once, so each later call pays for Invoke alone.
        const char16_t* names[] = {method};
        if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid_)))
            std::printf("no method\n");
        // Built in reverse because DISPPARAMS lists arguments last to first. args_ is not resized
        // after this, so the by-reference pointers stay valid.
        for (std::size_t i = args_.size(); i-- > 0;)
            byRef_.push_back(Variant::byRef(&args_[i]));
    }
    void operator()() {
        DISPPARAMS params;
        params.rgvarg = byRef_.data();
        params.cArgs = static_cast<UINT>(byRef_.size());
        // A new result and EXCEPINFO on each call. Both are thrown away, and only a failure is
        // reported.
        Variant result;
        EXCEPINFO excep;
        UINT argErr = 0;
        if (FAILED(object_->Invoke(dispid_, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                   &result, &excep, &argErr)))
            std::printf("call failed\n");
    }

private:
    IDispatch* object_;
    DISPID dispid_ = DISPID_UNKNOWN;
    std::vector<Variant> args_;
    std::vector<Variant> byRef_;
};

// The real server's held-object call against the test server's small call, when the server is
// new and after 50,000 calls (and so as many log rows).
void held(rpctest::Machine& machine) {
    machine.registerServer();
    machine.registerServer(rpctest::program("vellacor"));
    QProcess* testServer = machine.start(rpctest::program("rpc_testserver"), {});
    rpctest::waitUntil([&] { return machine.serverLogged(testServer->processId(), "registered"); });
    // Counts " registered " lines in the activator log. A rise after the start below shows the new
    // server has registered.
    const auto registered = [&] { return machine.activatorLog().count(" registered "); };
    const qsizetype before = registered();
    QProcess* vellacor = machine.start(rpctest::program("vellacor"), {});
    rpctest::waitUntil([&] { return registered() > before; });

    const ComPtr<IDispatch> box = remoteObject(CLASS_TestBox);
    const ComPtr<IDispatch> quillbox = remoteObject(CLASS_Quillbox);
    // Info gets two empty arguments by reference. IsValidWord gets the word plus an empty slot.
    LateCall info(box.get(), u"Info", {Variant(), Variant()});
    LateCall check(quillbox.get(), u"IsValidWord", {Variant(BStr(u"zymurgy")), Variant()});
    const Side small{"test server, held object: Info",
                     [&] { return microsecondsEach(kQueriesPerSample, info); }};
    const Side word{"Vellacor, held object: IsValidWord",
                    [&] { return microsecondsEach(kQueriesPerSample, check); }};
    comparePair("A held object's call through IDispatch, Vellacor's log new", "us", small, word,
                rounds);
    // 50,000 untimed calls before the second pair.
    for (int i = 0; i < kBigLog; ++i)
        check();
    // The same two sides are timed again, so the pairs differ only in the calls made in between.
    comparePair("The same after 50,000 calls (log rows)", "us", small, word, rounds);
    // Both servers are killed and waited for. The machine itself is left to main.
    for (QProcess* p : {testServer, vellacor}) {
        p->kill();
        p->waitForFinished();
    }
}

void listing() {
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedChannels);
    // The listing runs in a process of its own, with its output passed straight through.
    helper.start(rpctest::program("bench_compare_listing"), {});
    // Waits at most 600,000 ms (ten minutes). A timeout or a nonzero exit is reported.
    if (!helper.waitForFinished(600000) || helper.exitCode() != 0)
        std::printf("bench_compare_listing failed\n");
}

} // namespace

int main(int argc, char** argv) {
    quietOffscreenPlatform();
    if (argc > 1)
        rounds = std::max(3, std::atoi(argv[1]));
    // The groups named after the rounds, or all of them.
    std::vector<std::string> groups(argv + std::min(argc, 2), argv + argc);
    const auto wanted = [&](const char* group) {
        return groups.empty() || std::find(groups.begin(), groups.end(), group) != groups.end();
    };
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    servertest::testApplication().setTitle("Vellacor");
    rpctest::app();
    std::printf("bench_compare: medians of interleaved rounds; x = right / left\n\n");
    if (wanted("searches"))
        searches(readFile(TWX_PATH));
    if (wanted("log"))
        log();
    if (wanted("start") || wanted("rpc") || wanted("held")) {
        // One machine and activator serve start, rpc and held, and are torn down after them.
        rpctest::Machine machine;
        machine.startActivator();
        if (wanted("start"))
            start(machine);
        if (wanted("rpc"))
            rpc(machine);
        if (wanted("held"))
            held(machine);
    }
    if (wanted("listing"))
        listing();
    // Runs last because the mallopt settings in load() stay in force for the rest of the process.
    if (wanted("load"))
        load(readFile(TWX_PATH));
    vellacor::FreeWordData();
    return 0;
}
