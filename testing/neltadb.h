// Test support: a Nelta-shaped SQLite database file with the rows a test
// gives, and the ODBC configuration that names it as a data source through
// Debian's SQLite3 ODBC driver, so the program (or a test) reaches it through
// QODBC exactly as it would reach the real database.
//
//   NeltaDb db(dir.path());                     // dir/nelta.db, dir/odbc.ini, dir/odbcinst.ini
//   db.create({{"OBN", "BHZ", QVariant()}},     // SITECHAN rows; a null QVariant is NULL
//             {{"OBN", "BHZ", QVariant(), 1.7e9, 1.7e9 + 60, 60}}, &error);
//   run.env.insert(db.environment());           // a halvex run, or useInThisProcess()
//
// Tables: SITECHAN(STA varchar(6), CHAN varchar(8), LCODE varchar(8)) and
// FILELIST(STA varchar(6), CH varchar(8), LCODE varchar(8), TBEGIN, TEND,
// TQTY double precision) with an index on (STA, CH, LCODE).  SQLite keeps
// longer texts than the declared lengths, and texts in the numeric columns.
// Everything is written with the sqlite3 command-line tool.  The data
// source steps through a result as its rows are fetched, as a server's
// cursor does, so an error in a later row shows when that row is fetched.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

struct SiteChanRow
{
    QVariant sta, chan, lcode;
};

struct FileListRow
{
    QVariant sta, ch, lcode, tbegin, tend, tqty;
};

class NeltaDb
{
public:
    // Nothing is written before create().
    explicit NeltaDb(const QString &dir, const QString &dsn = QStringLiteral("nelta"));

    // Writes odbcinst.ini and odbc.ini, replaces the database file by one
    // with empty tables, and inserts the rows.  False with *error on failure.
    bool create(const QList<SiteChanRow> &siteChan, const QList<FileListRow> &fileList, QString *error);
    bool insert(const QList<SiteChanRow> &siteChan, const QList<FileListRow> &fileList, QString *error);
    // Runs SQL text on the file (several statements may be given).
    bool execute(const QString &sql, QString *error);

    QString dsn() const { return dsn_; }
    QString databasePath() const;
    // ODBCINI and ODBCSYSINI pointing at the two files, for a child process.
    QMap<QString, QString> environment() const;
    // The same variables set in this process, for tests that connect
    // through QODBC themselves; set them before the first connection.
    void useInThisProcess() const;

    // A value as an SQLite literal: NULL, a number (int, long long or
    // finite double), or any other value as text given by its UTF-8 bytes,
    // so that no character of it can change the statement.
    static QString literal(const QVariant &value);

private:
    QString dir_;
    QString dsn_;
};
