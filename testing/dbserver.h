// Test support: a private MariaDB or PostgreSQL server holding a Nelta
// database, for tests that must meet a real server rather than SQLite.
// start() runs testing/mariadb-server.sh or testing/postgres-server.sh on a
// temporary directory of its own: the server listens on 127.0.0.1 at a free
// port and holds the database "nelta" with the login "nelta" (the program's
// default user) and a random password; odbc.ini and odbcinst.ini in odbcDir
// name it as the data source dsn(), through Debian's ODBC driver of its kind.
// The destructor stops the server; should the test die first, the script's
// watchdog does.
//
//   DbServer server(DbServer::PostgreSql, dir.path());
//   QString error;
//   if (!server.start(&error))
//       QSKIP(qPrintable(error));                 // no server on this machine
//   QVERIFY2(server.create({{"OBN", "BHZ", QVariant()}},
//                          {{"OBN", "BHZ", QVariant(), 1.7e9, 1.7e9 + 60, 60}}, &error),
//            qPrintable(error));
//   run.env.insert(server.environment());         // a halvex run, or useInThisProcess()
//   ... PASSWORD=server.password() in its ini or on its command line
//
// Tables as NeltaDb makes them, with the servers' own types: SITECHAN(STA
// varchar(6), CHAN varchar(8), LCODE varchar(8)) and FILELIST(STA varchar(6),
// CH varchar(8), LCODE varchar(8), TBEGIN, TEND, TQTY double precision),
// created by the login, so the program may read them and make its own table.
// The login may also make further logins and grant them its tables.
// Unlike SQLite, both servers refuse a text longer than its column.
#pragma once

#include "testing/neltadb.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class DbServer
{
public:
    enum Kind { MariaDb, PostgreSql };

    // Nothing is started or written before start().
    DbServer(Kind kind, const QString &odbcDir, const QString &dsn = QStringLiteral("nelta"));
    ~DbServer();
    DbServer(const DbServer &) = delete;
    DbServer &operator=(const DbServer &) = delete;

    // Starts the server (again on the same data and port after stop() or
    // kill()) and writes its data source into odbcDir's odbc.ini and
    // odbcinst.ini, keeping the other sections there, so servers of both
    // kinds may share one pair under different names.  False with *error
    // saying why when the server cannot be started.
    bool start(QString *error);
    // A clean shutdown; the sessions of the clients are ended.
    bool stop(QString *error);
    // Ends the server at once, as a crash would: SIGKILL for MariaDB; for
    // PostgreSQL its immediate shutdown, which drops every session without a
    // goodbye but frees the server's shared memory, unlike SIGKILL.
    bool kill(QString *error);
    bool isRunning() const { return running_; }

    Kind kind() const { return kind_; }
    QString name() const;         // "MariaDB", "PostgreSQL"
    QString dsn() const { return dsn_; }
    QString host() const { return host_; }
    int port() const { return port_; }
    QString database() const { return database_; }
    QString user() const { return user_; }
    QString password() const { return password_; }
    QString driverPath() const;   // the ODBC driver library; empty when not installed

    // Makes SITECHAN and FILELIST afresh (and drops the program's statis),
    // then inserts the rows; a null QVariant is NULL.
    bool create(const QList<SiteChanRow> &siteChan, const QList<FileListRow> &fileList, QString *error);
    bool insert(const QList<SiteChanRow> &siteChan, const QList<FileListRow> &fileList, QString *error);
    // Runs SQL text as the login through the server's own client (several
    // statements may be given); false with the client's error text.
    bool execute(const QString &sql, QString *error);

    // Makes the login user with password afresh, as the server's own client
    // takes them.  It may read SITECHAN and FILELIST; with statistics it may
    // also make and keep the program's statis, which the server's login may
    // still drop (create()).
    bool createLogin(const QString &user, const QString &password, bool statistics, QString *error);

    // ODBCINI and ODBCSYSINI pointing at odbcDir's two files, for a child.
    QMap<QString, QString> environment() const;
    // The same variables set in this process, for tests that connect through
    // QODBC themselves.  unixODBC reads them once, at the first ODBC call of
    // the process (a connection without a data source included), so set them
    // before any.
    void useInThisProcess() const;

    // A value as a literal of the server's SQL: NULL, a number, or a text
    // given by its UTF-8 bytes, so that no character of it can change the
    // statement.
    QString literal(const QVariant &value) const;

private:
    bool runScript(const QString &command, QByteArray *output, QString *error);
    bool writeOdbcFiles(QString *error) const;

    Kind kind_;
    QString odbcDir_;
    QString dsn_;
    std::unique_ptr<QTemporaryDir> serverDir_;
    bool running_ = false;
    QString host_;
    int port_ = 0;
    QString database_;
    QString user_;
    QString password_;
};
