#pragma once
// A consent server for the write-tool tests: kr-testhelper's "consent-server" role on the
// real channel address, answering as the test sets it. While it runs, the consent client
// takes kr-testhelper for the desktop program (unless the test says otherwise).
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "mcp/consentclient.h"
#include "platform/localchannel.h"
#include "testenv.h"

namespace krtest {

class ConsentTestServer
{
public:
    ConsentTestServer() = default;
    ConsentTestServer(const ConsentTestServer &) = delete;
    ConsentTestServer &operator=(const ConsentTestServer &) = delete;
    ~ConsentTestServer() { stop(); }

    bool start(const QString &mode = QStringLiteral("grant"))
    {
        if (!m_folder.isValid())
            return false;
        setMode(mode);
        const QString address =
            kelvoranth::platform::localChannelAddress(QString::fromLatin1(kelvoranth::consent::kChannelName));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(helperProgram(), {QStringLiteral("consent-server"), address, m_folder.path()});
        if (!m_process.waitForStarted(10000))
            return failed("it did not start");
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(10000))
                return failed("it said nothing");
        }
        const QByteArray said = m_process.readLine().trimmed();
        if (said != "ready")
            return failed("it said \"" + said + '"');
        kelvoranth::consent::testing::setDesktopProgram(helperProgram());
        return true;
    }

    // Says why the server is not there (its error output is forwarded already).
    bool failed(const QByteArray &why)
    {
        qWarning("consent test server: %s; process state %d, error %d (%s), exit code %d", why.constData(),
                 int(m_process.state()), int(m_process.error()), qPrintable(m_process.errorString()),
                 m_process.state() == QProcess::NotRunning ? m_process.exitCode() : -1);
        return false;
    }

    void stop()
    {
        kelvoranth::consent::testing::setDesktopProgram(QString());
        kelvoranth::consent::testing::setReplyWaitMs(0);
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Read by the server at each connection.
    void setMode(const QString &mode)
    {
        QFile file(m_folder.filePath(QStringLiteral("mode")));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(mode.toUtf8());
    }

    // The file the server appends each request line to; it exists once a request came.
    QString requestsFile() const { return m_folder.filePath(QStringLiteral("requests.jsonl")); }

    // The request lines received so far, as the server read them.
    QList<QByteArray> requestLines() const
    {
        QFile file(requestsFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = file.readAll().split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    QList<kelvoranth::consent::Request> requests() const
    {
        QList<kelvoranth::consent::Request> decoded;
        for (const QByteArray &line : requestLines())
            decoded.append(kelvoranth::consent::decodeRequest(line));
        return decoded;
    }

    void clearRequests() { QFile::remove(m_folder.filePath(QStringLiteral("requests.jsonl"))); }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
};

} // namespace krtest
