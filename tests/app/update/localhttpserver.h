#pragma once

// A scripted HTTP or HTTPS server on 127.0.0.1 for the updaters' tests. Each path has a
// response: status, headers and body, with or without Content-Length, dripped in chunks,
// cut off mid-body, a redirect, or no answer at all. It records the paths it was asked
// for. It lives in the test's thread; Qt's HTTP client runs in a thread of its own, so a
// test only has to serve its event loop while it waits.
//
// The certificates under certs/ are for these tests only: the test process trusts
// trusted-ca.pem, nothing else does, and no CA key exists to issue more.

#include <QFile>
#include <QHash>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

inline QByteArray readTestFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QString certPath(const char *name)
{
    return QStringLiteral(UPDATE_TEST_CERTS "/") + QLatin1String(name);
}

// Adds the test authority to the process's default TLS configuration; every request built
// afterwards trusts it. Production code never does this.
inline void trustTestAuthority()
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.addCaCertificates(QSslCertificate::fromData(readTestFile(certPath("trusted-ca.pem")), QSsl::Pem));
    QSslConfiguration::setDefaultConfiguration(conf);
}

struct HttpRoute
{
    int status = 200;
    QByteArray reason = "OK";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool contentLength = true;  // false: the body ends when the connection closes
    int dripBytes = 0;          // > 0: the body goes out in chunks of this size
    int dripIntervalMs = 0;
    int closeAfterBytes = -1;   // >= 0: the connection closes after this many body bytes
    int holdAfterBytes = -1;    // >= 0: this many body bytes go out, then the connection idles open
    bool stall = false;         // the request is read and never answered
    QByteArray redirectTo;      // a 302 to this location

    static HttpRoute ok(const QByteArray &body)
    {
        HttpRoute r;
        r.body = body;
        return r;
    }
    static HttpRoute error(int status, const QByteArray &reason)
    {
        HttpRoute r;
        r.status = status;
        r.reason = reason;
        r.body = reason;
        return r;
    }
    static HttpRoute redirect(const QByteArray &location)
    {
        HttpRoute r;
        r.status = 302;
        r.reason = "Found";
        r.redirectTo = location;
        return r;
    }
};

Q_DECLARE_METATYPE(HttpRoute)

class LocalHttpServer
{
public:
    enum class Mode { Http, Https, HttpsUntrusted };

    explicit LocalHttpServer(Mode mode = Mode::Https) : m_mode(mode)
    {
        if (mode == Mode::Http) {
            m_server = std::make_unique<QTcpServer>();
        } else {
            auto ssl = std::make_unique<QSslServer>();
            const bool trusted = mode == Mode::Https;
            QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
            conf.setLocalCertificate(QSslCertificate(
                readTestFile(certPath(trusted ? "trusted-server.pem" : "untrusted-server.pem")), QSsl::Pem));
            conf.setPrivateKey(QSslKey(readTestFile(certPath(trusted ? "trusted-server.key" : "untrusted-server.key")),
                                       QSsl::Ec, QSsl::Pem));
            conf.setPeerVerifyMode(QSslSocket::VerifyNone); // the server asks no client certificate
            ssl->setSslConfiguration(conf);
            m_server = std::move(ssl);
        }
        // A TLS server queues a connection only once its handshake is done, and says so with
        // pendingConnectionAvailable; a plain one with newConnection.
        QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(), [this] { accept(); });
        QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, m_server.get(),
                         [this] { accept(); });
        m_listening = m_server->listen(QHostAddress::LocalHost, 0);
    }

    bool listening() const { return m_listening; }
    quint16 port() const { return m_server->serverPort(); }
    QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }
    QString url(const QString &path) const
    {
        return QStringLiteral("%1://%2%3").arg(m_mode == Mode::Http ? "http" : "https", hostPort(), path);
    }

    void setRoute(const QString &path, const HttpRoute &route) { m_routes.insert(path, route); }
    QStringList requests() const { return m_requests; }
    int requestCount(const QString &path) const { return int(m_requests.count(path)); }
    void clearRequests() { m_requests.clear(); }
    // Cuts every open connection, as a server going away does.
    void dropConnections()
    {
        for (QTcpSocket *socket : m_server->findChildren<QTcpSocket *>())
            socket->abort();
    }

private:
    struct Connection
    {
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
        bool answered = false;
    };

    void accept()
    {
        while (m_server->hasPendingConnections()) {
            QTcpSocket *socket = m_server->nextPendingConnection();
            if (!socket)
                return;
            auto connection = std::make_shared<Connection>();
            connection->socket = socket;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, connection] { onRead(connection); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            if (socket->bytesAvailable() > 0)
                onRead(connection);
        }
    }

    void onRead(const std::shared_ptr<Connection> &connection)
    {
        QTcpSocket *socket = connection->socket;
        if (!socket || connection->answered)
            return;
        connection->buffer += socket->readAll();
        const int end = connection->buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        connection->answered = true;
        const QList<QByteArray> requestLine = connection->buffer.left(connection->buffer.indexOf("\r\n")).split(' ');
        const QString path = requestLine.size() > 1 ? QString::fromLatin1(requestLine[1]) : QString();
        m_requests << path;
        const HttpRoute route = m_routes.value(path, HttpRoute::error(404, "Not Found"));
        respond(socket, route);
    }

    void respond(QTcpSocket *socket, const HttpRoute &route)
    {
        if (route.stall)
            return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + ' ' + route.reason + "\r\n";
        head += "Connection: close\r\n";
        if (!route.redirectTo.isEmpty())
            head += "Location: " + route.redirectTo + "\r\n";
        if (route.contentLength)
            head += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
        for (const auto &h : route.headers)
            head += h.first + ": " + h.second + "\r\n";
        head += "\r\n";
        socket->write(head);

        QByteArray body = route.body;
        if (route.closeAfterBytes >= 0)
            body = body.left(route.closeAfterBytes);
        const bool hold = route.holdAfterBytes >= 0;
        if (hold)
            body = body.left(route.holdAfterBytes);
        if (route.dripBytes <= 0) {
            socket->write(body);
            if (!hold)
                finish(socket);
            return;
        }
        auto *timer = new QTimer(socket);
        auto offset = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, body, offset, route] {
            socket->write(body.mid(*offset, route.dripBytes));
            *offset += route.dripBytes;
            if (*offset >= body.size()) {
                timer->stop();
                if (route.holdAfterBytes < 0)
                    finish(socket);
            }
        });
        timer->start(route.dripIntervalMs);
    }

    static void finish(QTcpSocket *socket)
    {
        socket->flush();
        socket->disconnectFromHost();
    }

    Mode m_mode;
    std::unique_ptr<QTcpServer> m_server;
    bool m_listening = false;
    QHash<QString, HttpRoute> m_routes;
    QStringList m_requests;
};
