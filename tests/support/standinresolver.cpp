/*
 * Decodes DNS queries from a UDP socket and builds the replies by hand, and re-executes the
 * program through unshare and a shell. Each datagram passes through questionOf, is logged by name,
 * then is either held or answered at once; answerSwallowed later sends the held ones through the
 * same answer function. The two halves meet only in the server address, which enter writes into
 * the resolver configuration. The environment variable carries the outcome of enter across the
 * exec to unavailableReason.
 */
#include "tests/support/standinresolver.h"

#include <QFile>
#include <QUdpSocket>

#include <climits>
#include <cstdlib>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const char* const kInside = "KEVRA_PRIVATE_RESOLVER";
constexpr int kHeaderBytes = 12;
constexpr quint16 kTypeA = 1;

// The name asked for and where the question ends; an empty name for a malformed query.
QString questionOf(const QByteArray& query, int* questionEnd, quint16* type)
{
    QStringList labels;
    int at = kHeaderBytes;
    while (at < query.size()) {
        const int length = quint8(query.at(at));
        if (length == 0)
            break;
        // A length above 63 is no plain label; compression pointers, which set the top two bits,
        // are refused here too.
        if (length > 63 || at + 1 + length > query.size())
            return QString();
        labels << QString::fromLatin1(query.mid(at + 1, length)).toLower();
        at += 1 + length;
    }
    // Needs the zero byte plus two bytes each of type and class, and also catches a loop that ran
    // off the end. For "cam.local" the zero byte is at 12 + 4 + 6 = 22, the type at 23 and the end
    // at 27.
    if (at + 5 > query.size())
        return QString();
    *type = quint16((quint8(query.at(at + 1)) << 8) | quint8(query.at(at + 2)));
    *questionEnd = at + 5;
    return labels.join(QLatin1Char('.'));
}

bool writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

} // namespace

StandinResolver::StandinResolver(QObject* parent) : QObject(parent) {}

StandinResolver::~StandinResolver() = default;

bool StandinResolver::listen()
{
    m_socket = new QUdpSocket(this);
    if (!m_socket->bind(QHostAddress(QString::fromLatin1(Address)), 53)) {
        m_error = m_socket->errorString();
        return false;
    }
    connect(m_socket, &QUdpSocket::readyRead, this, &StandinResolver::onReadyRead);
    return true;
}

void StandinResolver::onReadyRead()
{
    while (m_socket->hasPendingDatagrams()) {
        QByteArray query(int(m_socket->pendingDatagramSize()), '\0');
        QHostAddress from;
        quint16 port = 0;
        // Reading removes the datagram even when it is too short, so the loop moves on.
        if (m_socket->readDatagram(query.data(), query.size(), &from, &port) < kHeaderBytes)
            continue;
        int end = 0;
        quint16 type = 0;
        const QString name = questionOf(query, &end, &type);
        if (name.isEmpty())
            continue;
        m_queried << name;
        if (m_swallowed.contains(name)) {
            // Kept whole with its sender, since the later reply needs the query's ID and question.
            m_held.append(Held{query, from, port});
            continue;
        }
        const auto known = m_addresses.constFind(name);
        answer(query, from, port, known == m_addresses.cend() ? nullptr : &*known);
    }
}

void StandinResolver::answerSwallowed()
{
    m_swallowed.clear();
    // Emptied before replying, so heldQueries() is already 0. The null address list makes each
    // reply "no such name", even for a name that has addresses.
    const QList<Held> held = std::exchange(m_held, {});
    for (const Held& query : held)
        answer(query.query, query.from, query.port, nullptr);
}

void StandinResolver::answer(const QByteArray& query, const QHostAddress& from, quint16 port,
                             const QList<QHostAddress>* addresses)
{
    int end = 0;
    quint16 type = 0;
    questionOf(query, &end, &type);
    // A known name asked for another type, such as AAAA, gets "no error" with zero records rather
    // than "no such name".
    const int answers = addresses && type == kTypeA ? int(addresses->size()) : 0;
    // Keeps the header and question only; anything after the question is dropped, which is why the
    // last two counts below are zero.
    QByteArray reply = query.left(end);
    reply[2] = char(0x84 | (quint8(query.at(2)) & 0x01)); // a reply, authoritative, recursion as asked
    reply[3] = char(addresses ? 0x80 : 0x83);             // no error, or no such name
    const char counts[] = {0, 1, 0, char(answers), 0, 0, 0, 0};
    reply.replace(4, 8, QByteArray(counts, sizeof counts));
    for (int i = 0; i < answers; ++i) {
        const quint32 ip = addresses->at(i).toIPv4Address();
        // 0xc00c points back to the name at offset 12; then come type A, class IN, a 60 second
        // lifetime and 4 address bytes, high byte first.
        const char record[] = {char(0xc0),     0x0c,          0,       1, 0, 1, 0, 0, 0, 60, 0, 4, char(ip >> 24),
                               char(ip >> 16), char(ip >> 8), char(ip)};
        reply.append(record, sizeof record);
    }
    m_socket->writeDatagram(reply, from, port);
}

void PrivateResolver::enter(char** argv, const QByteArray& options)
{
    // Set in the re-executed program whether or not the mounts worked, so this stops an endless
    // chain of re-executions.
    if (qEnvironmentVariableIsSet(kInside))
        return;
    char exe[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) {
        qputenv(kInside, "the program's own path could not be read");
        return;
    }
    const QString self = QString::fromLocal8Bit(exe, int(length));
    QByteArray resolv = QFile::encodeName(self + QStringLiteral(".resolv.conf"));
    QByteArray nsswitch = QFile::encodeName(self + QStringLiteral(".nsswitch.conf"));
    if (!writeFile(QString::fromLocal8Bit(resolv),
                   QByteArray("nameserver ") + StandinResolver::Address + "\noptions " + options + '\n')
        || !writeFile(QString::fromLocal8Bit(nsswitch), "hosts: dns\n")) {
        qputenv(kInside, "the private resolver configuration could not be written");
        return;
    }
    // Tried first with a harmless command, because once execvp succeeds a refusal by unshare could
    // no longer be recorded here.
    if (std::system("unshare --mount -- true >/dev/null 2>&1") != 0) {
        qputenv(kInside, "unshare --mount is not permitted here");
        return;
    }
    // $1 and $2 are the two files; after the shift, "$@" is the program and its arguments. It runs
    // even if a mount fails, with the reason in the variable, whose name must match kInside.
    static const char script[] = "if mount --bind \"$1\" /etc/resolv.conf && mount --bind \"$2\" /etc/nsswitch.conf;"
                                 " then export KEVRA_PRIVATE_RESOLVER=inside;"
                                 " else export KEVRA_PRIVATE_RESOLVER='the private resolver configuration could not"
                                 " be mounted'; fi; shift 2; exec \"$@\"";
    // The second "sh" fills $0, so the file paths start at $1.
    std::vector<char*> args = {const_cast<char*>("unshare"),
                               const_cast<char*>("--mount"),
                               const_cast<char*>("--"),
                               const_cast<char*>("sh"),
                               const_cast<char*>("-c"),
                               const_cast<char*>(script),
                               const_cast<char*>("sh"),
                               resolv.data(),
                               nsswitch.data(),
                               exe};
    for (char** arg = argv + 1; *arg; ++arg)
        args.push_back(*arg);
    args.push_back(nullptr);
    // Returns only on failure.
    execvp("unshare", args.data());
    qputenv(kInside, "unshare could not be run");
}

QString PrivateResolver::unavailableReason()
{
    const QByteArray value = qgetenv(kInside);
    if (value == "inside")
        return QString();
    return value.isEmpty() ? QStringLiteral("the program did not enter its private resolver")
                           : QString::fromLocal8Bit(value);
}
