#pragma once
// Servers on loopback ports for the update tests: a small HTTP server run by
// the test's own event loop (it can also redirect, break off a body or stall),
// an FTP server with a user and password (python3-pyftpdlib), and zip archives
// made with libzip.

#include "support/waitfor.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <vector>

#include <sys/stat.h>
#include <zip.h>

namespace pm::test {

class TestHttpServer : public QObject {
public:
    enum Mode { Normal, Broken, Stall, Redirect, Missing };
    struct Route {
        QByteArray body;
        Mode mode = Normal;
        QByteArray location;   // Redirect
    };
    QMap<QByteArray, Route> routes;
    std::vector<QByteArray> requests;   // the request heads, in order

    TestHttpServer()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { Read(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    quint16 Port() const { return server_.serverPort(); }
    QString Base() const { return QStringLiteral("http://127.0.0.1:%1").arg(Port()); }
    QStringList Paths() const
    {
        QStringList paths;
        for (const QByteArray& r : requests)
            paths << QString::fromLatin1(r.split(' ').value(1));
        return paths;
    }

private:
    void Read(QTcpSocket* s)
    {
        QByteArray& buffer = buffers_[s];
        buffer += s->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buffer.left(end);
        buffers_.remove(s);
        requests.push_back(head);
        QByteArray path = head.split(' ').value(1);
        while (path.contains("//"))
            path.replace("//", "/");
        const auto it = routes.find(path);
        if (it == routes.end() || it->mode == Missing) {
            s->write("HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nNot found");
            s->disconnectFromHost();
            return;
        }
        const Route& r = *it;
        switch (r.mode) {
        case Redirect:
            s->write("HTTP/1.0 302 Found\r\nLocation: " + r.location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            s->disconnectFromHost();
            return;
        case Broken:
            // Announces the whole body, sends half of it and hangs up.
            s->write("HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(r.body.size()) + "\r\n\r\n");
            s->write(r.body.left(r.body.size() / 2));
            s->flush();
            s->disconnectFromHost();
            return;
        case Stall:
            s->write("HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(r.body.size()) + "\r\n\r\n");
            s->write(r.body.left(10));
            return;   // and nothing more, with the connection open
        case Normal:
        case Missing:
            break;
        }
        s->write("HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                 + QByteArray::number(r.body.size()) + "\r\nConnection: close\r\n\r\n");
        s->write(r.body);
        s->disconnectFromHost();
    }

    QTcpServer server_;
    QMap<QTcpSocket*, QByteArray> buffers_;
};

// pyftpdlib on a free loopback port, serving `root` to one user.
class TestFtpServer {
public:
    TestFtpServer(const QString& root, const QString& user, const QString& password)
    {
        const QString script = QStringLiteral(PM_UPDATE_TEST_DIR "/ftpserver.py");
        process_.setProgram("/usr/bin/python3");
        process_.setArguments({script, root, user, password});
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start();
        if (!process_.waitForStarted(5000))
            return;
        // The first line is the port; then one line per command received.
        QElapsedTimer t;
        t.start();
        while (!process_.canReadLine() && t.elapsed() < 10000)
            process_.waitForReadyRead(200);
        port_ = process_.readLine().trimmed().toInt();
    }
    ~TestFtpServer()
    {
        process_.kill();
        process_.waitForFinished(3000);
    }
    quint16 Port() const { return quint16(port_); }
    // The commands the server received so far ("USER x", "PASS ...", "RETR f").
    QStringList Commands()
    {
        log_ += QString::fromLatin1(process_.readAllStandardOutput());
        return log_.split('\n', Qt::SkipEmptyParts);
    }

private:
    QProcess process_;
    QString log_;
    int port_ = 0;
};

struct ZipEntry {
    QString name;
    QByteArray data;
    mode_t mode = S_IFREG | 0644;   // S_IFLNK for a symbolic link (data: its target)
    bool folder = false;
};

// Writes the archive; with a password every file is encrypted (traditional PKWARE).
inline bool MakeZip(const QString& path, const std::vector<ZipEntry>& entries, const QString& password = QString())
{
    QFile::remove(path);
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return false;
    for (const ZipEntry& e : entries) {
        const QByteArray name = e.name.toUtf8();
        zip_int64_t index;
        if (e.folder) {
            index = zip_dir_add(z, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            auto* copy = static_cast<char*>(malloc(size_t(qMax<qsizetype>(1, e.data.size()))));
            memcpy(copy, e.data.constData(), size_t(e.data.size()));
            zip_source_t* src = zip_source_buffer(z, copy, zip_uint64_t(e.data.size()), 1);
            index = zip_file_add(z, name.constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        }
        if (index < 0)
            return zip_discard(z), false;
        zip_file_set_external_attributes(z, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t(e.mode) << 16);
        if (!password.isEmpty() && !e.folder)
            zip_file_set_encryption(z, zip_uint64_t(index), ZIP_EM_TRAD_PKWARE, password.toUtf8().constData());
    }
    return zip_close(z) == 0;
}

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteAll(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

} // namespace pm::test
