/*
 * Drives pairs of Handshake objects through their greeting and feed exchange and checks each
 * side's final state, failure text and leftover input, then checks machineKey and keyForHost
 * against a temporary AUTOMATION_HOME. The talk helper moves bytes in chunks of a chosen size
 * between a client and a server until neither can move, so one exchange is tested byte by byte,
 * split at odd points and all at once. Each side is fed its accumulated input and appends its
 * reply to an output buffer, which talk queues for the other side.
 */
#include "automation/rpc/handshake.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace automation::rpc;

namespace {

// Two 32-byte keys that differ in every byte, so pairing kKey with kOtherKey has to fail on both
// sides.
const QByteArray kKey(32, 'k');
const QByteArray kOtherKey(32, 'o');

// Outcome of one exchange: each side's final state and failure text, and the bytes each side's
// feed calls left in its input buffer.
struct Talk {
    Handshake::State client, server;
    std::string clientFailure, serverFailure;
    QByteArray clientLeft, serverLeft;
};

// Lets a client and a server talk until neither has anything to say; extra bytes follow each
// side's last handshake bytes, as a request would.
Talk talk(const QByteArray& clientKey, const QByteArray& serverKey, std::size_t chunk) {
    // Both greetings are queued before anything is read, so neither side waits on the other to
    // start.
    Handshake client(Role::Client, clientKey), server(Role::Server, serverKey);
    QByteArray toServer = client.greeting(), toClient = server.greeting();
    QByteArray serverIn, clientIn;
    bool moved = true;
    while (moved) {
        moved = false;
        // Each pass serves the server, then the client; each tuple holds the bytes queued for that
        // side, that side's input buffer and the side itself.
        for (auto [from, in, side] : {std::tuple{&toServer, &serverIn, &server},
                                      std::tuple{&toClient, &clientIn, &client}}) {
            // A side that has left InProgress reads nothing more, so later bytes stay queued and
            // never reach its input buffer.
            if (from->isEmpty() || side->state() != Handshake::State::InProgress)
                continue;
            *in += from->left(static_cast<qsizetype>(chunk));
            from->remove(0, static_cast<qsizetype>(chunk));
            QByteArray out;
            (void)side->feed(*in, out); // its state is read below
            (side == &server ? toClient : toServer) += out;
            // The serverLeft check in the first test expects exactly "REQUEST", so feed has to
            // take out of the buffer the handshake bytes it used and leave what follows them.
            if (side->state() == Handshake::State::Done)
                *in += "REQUEST";
            // The loop ends only after a full pass in which neither side could move, that is when
            // both queues are empty or both sides have left InProgress.
            moved = true;
        }
    }
    return {client.state(), server.state(), client.failure(), server.failure(), clientIn, serverIn};
}

} // namespace

// Chunk sizes 1, 7 and 1000 give single bytes, cuts at odd points and one delivery larger than the
// whole exchange.
TEST(RpcHandshake, TheSameKeyPassesOnBothSidesAndLeavesWhatFollows) {
    for (const std::size_t chunk : {std::size_t(1), std::size_t(7), std::size_t(1000)}) {
        const Talk r = talk(kKey, kKey, chunk);
        EXPECT_EQ(r.client, Handshake::State::Done) << chunk;
        EXPECT_EQ(r.server, Handshake::State::Done) << chunk;
        EXPECT_EQ(r.serverLeft, "REQUEST") << chunk;
    }
}

// With a chunk of 1000, each side's whole greeting arrives in one piece.
TEST(RpcHandshake, AWrongKeyFailsOnBothSides) {
    const Talk r = talk(kKey, kOtherKey, 1000);
    EXPECT_EQ(r.client, Handshake::State::Failed);
    EXPECT_EQ(r.server, Handshake::State::Failed);
    EXPECT_EQ(r.clientFailure, "wrong key");
    EXPECT_EQ(r.serverFailure, "wrong key");
}

// The server reads its own greeting as if the peer had sent it and answers with a 32-byte proof,
// which is then sent back to it unchanged.
TEST(RpcHandshake, AReflectedAnswerFails) {
    // Someone without the key sends the server its own greeting and then its own proof back.
    Handshake server(Role::Server, kKey);
    QByteArray in = server.greeting(), out;
    EXPECT_EQ(server.feed(in, out), Handshake::State::InProgress);
    // ASSERT rather than EXPECT, because the proof is reused as the next input.
    ASSERT_EQ(out.size(), 32);
    in = out;
    out.clear();
    EXPECT_EQ(server.feed(in, out), Handshake::State::Failed);
    EXPECT_EQ(server.failure(), "wrong key");

    // The same against a client: the client's proof reflected to the client.
    Handshake client(Role::Client, kKey);
    in = client.greeting();
    EXPECT_EQ(client.feed(in, out), Handshake::State::InProgress);
    in = out;
    EXPECT_EQ(client.feed(in, out), Handshake::State::Failed);
}

// The client gets a fixed nonce as its third argument, so its greeting is the same each time; its
// proof for the first server's greeting is recorded and then replayed to a second server.
TEST(RpcHandshake, AnAnswerRecordedEarlierFailsOnANewConnection) {
    const QByteArray clientNonce(32, 'c');
    Handshake first(Role::Server, kKey), second(Role::Server, kKey);
    Handshake client(Role::Client, kKey, clientNonce);
    QByteArray in = first.greeting(), proofOfClient;
    EXPECT_EQ(client.feed(in, proofOfClient), Handshake::State::InProgress);

    // Replayed to a server with a fresh nonce: the greeting and proof of the recorded client.
    QByteArray replay = client.greeting() + proofOfClient, out;
    // The second server never sent the first server's greeting, so the recorded proof cannot match
    // it and the whole replay fails in one feed call.
    EXPECT_EQ(second.feed(replay, out), Handshake::State::Failed);
}

// A single "G" is enough for the server to reject the peer; it sends nothing back.
TEST(RpcHandshake, APeerThatIsNoAutomationPeerFailsAtItsFirstByte) {
    Handshake server(Role::Server, kKey);
    QByteArray in("G"), out;
    EXPECT_EQ(server.feed(in, out), Handshake::State::Failed);
    EXPECT_EQ(server.failure(), "not an automation peer");
    EXPECT_TRUE(out.isEmpty());
}

// Each test gets its own empty temporary directory as AUTOMATION_HOME, so key files from one test
// never reach another.
class RpcMachineKey : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        qputenv("AUTOMATION_HOME", home.path().toUtf8());
    }
    // Unset so that nothing after this test reads a directory that QTemporaryDir has already
    // removed.
    void TearDown() override { qunsetenv("AUTOMATION_HOME"); }
    QTemporaryDir home;
};

// The first call creates the key and the second returns the same bytes.
TEST_F(RpcMachineKey, IsMadeOnceWithMode0600) {
    std::string error;
    const auto key = machineKey(&error);
    ASSERT_TRUE(key) << error;
    EXPECT_EQ(key->size(), kKeyBytes);
    struct stat st {};
    // Only the permission bits are compared: the owner may read and write, and group and others
    // get nothing.
    ASSERT_EQ(::stat(QFile::encodeName(home.path() + "/machine.key").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(machineKey(&error), key);
    // Hidden files are listed too, so a temporary or lock file left next to machine.key would fail
    // the test.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"machine.key"});
}

// A file keys/<host> supplies that host's key.
TEST_F(RpcMachineKey, AHostKeyFileIsUsedForThatHostOnly) {
    std::string error;
    const auto own = machineKey(&error);
    QDir(home.path()).mkdir("keys");
    QFile file(home.path() + "/keys/board-7");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kOtherKey);
    file.close();
    EXPECT_EQ(keyForHost("board-7", &error), kOtherKey);
    // Other hosts fall back to the machine key, and so do ".", ".." and the empty name, which
    // would otherwise name the keys directory or its parent.
    for (const char* host : {"board-8", "..", ".", ""})
        EXPECT_EQ(keyForHost(host, &error), own) << host;
}

TEST_F(RpcMachineKey, AFileThatHoldsNoKeyIsAnError) {
    // One byte short of the 32-byte keys used here and one byte over.
    for (const QByteArray& content : {QByteArray(31, 'x'), QByteArray(33, 'x')}) {
        QFile file(home.path() + "/machine.key");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        std::string error;
        EXPECT_FALSE(machineKey(&error));
        EXPECT_NE(error.find("does not hold a key"), std::string::npos) << error;
        // Searches the error text for the file's first 8 bytes, so the message must not quote the
        // file's content.
        EXPECT_EQ(error.find(content.constData(), 0, 8), std::string::npos) << "no secret";
    }
}
