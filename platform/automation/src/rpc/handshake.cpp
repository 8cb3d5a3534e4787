/*
 * Authenticates both sides with a shared key that never goes on the wire. Each side sends a magic
 * tag and a random nonce. Each then answers with an HMAC-SHA256 over a role label, the peer's
 * nonce and its own nonce, and checks the proof the other side sends back. Keys come from
 * keys/<host> under automationHome, or otherwise from a machine key created on first use.
 */
#include "automation/rpc/handshake.h"

#include "automation/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace automation::rpc {
namespace {

const QByteArray kMagic("AUTORPC\x01", 8);

// n must be a multiple of 4, since generate fills the range in 32-bit words.
QByteArray randomBytes(int n) {
    QByteArray bytes(n, '\0');
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + n));
    return bytes;
}

bool equalConstantTime(const QByteArray& a, const QByteArray& b) {
    // Equal sizes are required. After that, the time taken does not depend on where the bytes
    // differ.
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// A key file holds exactly kKeyBytes bytes; reads it without following it into a huge file.
std::optional<QByteArray> readKeyFile(const QString& path, std::string* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = "cannot read the key file " + path.toStdString();
        return std::nullopt;
    }
    // Reading one byte past kKeyBytes exposes a longer file: such a file yields kKeyBytes + 1
    // bytes and is refused.
    const QByteArray key = file.read(kKeyBytes + 1);
    if (key.size() != kKeyBytes) {
        *error = "the key file " + path.toStdString() + " does not hold a key";
        return std::nullopt;
    }
    return key;
}

} // namespace

Handshake::Handshake(Role role, QByteArray key, QByteArray nonce)
    : role_(role), key_(std::move(key)),
      nonce_(nonce.isEmpty() ? randomBytes(kNonceBytes) : std::move(nonce)) {}

QByteArray Handshake::greeting() const {
    return kMagic + nonce_;
}

QByteArray Handshake::proof(Role of, const QByteArray& peerNonce,
                            const QByteArray& ownNonce) const {
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, key_);
    // The role label keeps a client's proof from passing as a server's, so a proof sent back to
    // its author does not verify.
    mac.addData(of == Role::Client ? QByteArray("automation rpc proof of the client")
                                   : QByteArray("automation rpc proof of the server"));
    mac.addData(peerNonce);
    mac.addData(ownNonce);
    return mac.result();
}

// The magic tag is checked on every partial input, so wrong first bytes fail at once. The own
// proof is added to output just once, when the greeting is parsed. The peer's proof is 32 bytes,
// the size of a SHA-256 result. Consumed bytes are removed from input, and the remainder is left
// for the caller.
Handshake::State Handshake::feed(QByteArray& input, QByteArray& output) {
    if (state_ != State::InProgress)
        return state_;
    if (peerNonce_.isEmpty()) {
        const qsizetype n = kMagic.size() + kNonceBytes;
        const qsizetype m = std::min(input.size(), kMagic.size());
        if (input.left(m) != kMagic.left(m)) {
            failure_ = "not an automation peer";
            return state_ = State::Failed;
        }
        if (input.size() < n)
            return state_;
        peerNonce_ = input.mid(kMagic.size(), kNonceBytes);
        input.remove(0, n);
        output += proof(role_, peerNonce_, nonce_);
    }
    if (input.size() < 32)
        return state_;
    const QByteArray answer = input.left(32);
    input.remove(0, 32);
    const Role peer = role_ == Role::Client ? Role::Server : Role::Client;
    // The expected proof is computed from the peer's point of view, with the nonces swapped
    // relative to the proof sent.
    if (!equalConstantTime(answer, proof(peer, nonce_, peerNonce_))) {
        failure_ = "wrong key";
        return state_ = State::Failed;
    }
    return state_ = State::Done;
}

namespace {

// The machine's key in home, made there when it has none yet.
std::optional<QByteArray> machineKeyIn(const QString& home, std::string* error) {
    const QString path = home + "/machine.key";
    if (QFileInfo::exists(path))
        return readKeyFile(path, error);
    // Made under a temporary name and linked into place, so that a process that starts at the
    // same moment never reads half a key: whichever link comes first is the key of both.
    const QByteArray temp = QFile::encodeName(
        home + "/.machine.key." + QString::number(QRandomGenerator::system()->generate64(), 16));
    // O_EXCL together with a random name gives each process its own temporary file, created with
    // mode 0600.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot create a key in " + home.toStdString() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    const QByteArray key = randomBytes(kKeyBytes);
    const bool written = ::write(fd, key.constData(), kKeyBytes) == kKeyBytes && ::fsync(fd) == 0;
    ::close(fd);
    const bool linked =
        written && ::link(temp.constData(), QFile::encodeName(path).constData()) == 0;
    // errno is saved before unlink can overwrite it.
    const int linkError = errno;
    ::unlink(temp.constData());
    // EEXIST after a full write means another process linked first, and its key is then read.
    if (!linked && !(written && linkError == EEXIST)) {
        *error = "cannot create the key file " + path.toStdString();
        return std::nullopt;
    }
    return readKeyFile(path, error);
}

} // namespace

std::optional<QByteArray> machineKey(std::string* error) {
    return machineKeyIn(automationHome(), error);
}

// Looked up on every query: the home folder is made and checked once for both places.
std::optional<QByteArray> keyForHost(const QString& host, std::string* error) {
    const QString home = automationHome();
    // An empty name, a name starting with a dot or a name holding a slash skips the per-host
    // lookup, so the path stays inside keys/. A host without a file there also falls back to the
    // machine key.
    if (!host.isEmpty() && !host.startsWith('.') && !host.contains('/')) {
        const QString path = home + "/keys/" + host;
        if (QFileInfo(path).isFile())
            return readKeyFile(path, error);
    }
    return machineKeyIn(home, error);
}

} // namespace automation::rpc
