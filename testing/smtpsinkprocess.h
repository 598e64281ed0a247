// The real SMTP server of the mail tests: mail/smtp_sink.py (aiosmtpd on
// 127.0.0.1:25, meant for the test's private network namespace), which writes
// one JSON record per message it takes to its standard output, decoded by
// Python's email package.  Stopped when it goes out of scope.
//
//   SmtpSinkProcess server;
//   QVERIFY2(server.start(&error), qPrintable(error));
//   ... send ...
//   const QJsonObject record = server.nextRecord();
#pragma once

#include "mail/smtpclient.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtTest>

class SmtpSinkProcess
{
public:
    SmtpSinkProcess() = default;
    SmtpSinkProcess(const SmtpSinkProcess &) = delete;
    SmtpSinkProcess &operator=(const SmtpSinkProcess &) = delete;
    ~SmtpSinkProcess()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(waitMs))
            process_.kill();
    }

    // Starts the server and waits until it says it listens; false with *error.
    bool start(QString *error)
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(HALVEX_TEST_PYTHON), {QStringLiteral(HALVEX_SOURCE_DIR "/mail/smtp_sink.py")});
        if (!process_.waitForStarted(waitMs)) {
            *error = process_.errorString();
            return false;
        }
        const QByteArray line = readLine();
        if (line != "ready") {
            *error = QStringLiteral("the server said: ") + QString::fromUtf8(line);
            return false;
        }
        return true;
    }

    // The next line the server writes, without its line end.
    QByteArray readLine()
    {
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(waitMs))
                return "(the server said nothing: " + process_.errorString().toUtf8() + ")";
        }
        return process_.readLine().trimmed();
    }

    // The record of the next message the server takes.
    QJsonObject nextRecord()
    {
        const QByteArray line = readLine();
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (!document.isObject())
            qWarning("not a record: %s", line.constData());
        return document.object();
    }

    // Sends a mail of the test's own with this subject: the next record must
    // be this one, so nothing else came before it.
    void expectNoFurtherMail(const QString &subject)
    {
        SmtpClient client("127.0.0.1", QString(), QString(), 25);
        QVERIFY2(client.sendMail("test@nelta", "test@nelta", QString(), subject, {}),
                 qPrintable(client.transcript().join('\n')));
        QCOMPARE(nextRecord()["subject"].toString(), subject);
    }

private:
    // Enough for a slow machine; the server answers in milliseconds.
    static constexpr int waitMs = 30000;

    QProcess process_;
};

// The value as sent of a record's first header field of that name, blanks
// around it removed, or "(none)".
inline QString headerValue(const QJsonObject &record, const QString &name)
{
    for (const QJsonValue &header : record["headers"].toArray()) {
        if (header[0].toString() == name)
            return header[1].toString().trimmed();
    }
    return QStringLiteral("(none)");
}

// A record's list of strings, such as its envelope recipients.
inline QStringList jsonStrings(const QJsonValue &value)
{
    QStringList strings;
    for (const QJsonValue &item : value.toArray())
        strings << item.toString();
    return strings;
}
