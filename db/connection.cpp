#include "db/connection.h"

#include "db/qact.h"
#include "log/output.h"
#include "log/visiblecode.h"
#include "text/messages.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

const QString connectionName = QStringLiteral("neltabase");

void runQueries(const QSqlDatabase &database,
                const std::function<void(QSqlQuery &stationQuery, QSqlQuery &workQuery)> &work)
{
    QSqlQuery stationQuery(database);
    QSqlQuery workQuery(database);
    // The station rows are walked once, forward, while the per-channel
    // statements run on the other query: no cursor needs to scroll back.
    stationQuery.setForwardOnly(true);
    workQuery.setForwardOnly(true);
    work(stationQuery, workQuery);
    stationQuery.finish();
    workQuery.finish();
}

}  // namespace

bool runDatabasePhase(const QString &odbc, const QString &user, const QString &password,
                      const std::function<void(QSqlQuery &stationQuery, QSqlQuery &workQuery)> &work,
                      QString *connectError)
{
    bool opened = false;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), connectionName);
        if (database.isOpen())
            database.close();
        print(tra(Msg::Connecting, withoutPwdValue(odbc), user), LineEnd::Open);
        const Login login = openLogin(database, odbc, user, password);
        opened = login.outcome == LoginOutcome::Opened;
        print(tra(opened ? Msg::Done : Msg::Failed), LineEnd::End, Stamp::Bare);
        if (!opened) {
            *connectError = login.outcome == LoginOutcome::TooLong
                                ? tra(Msg::LoginTooLong, QString::number(longestLoginValue))
                                : queryErrorText(login.error);
            print(visibleCode(*connectError));
        }
        if (opened)
            runQueries(database, work);
        if (database.isOpen())
            database.close();
    }
    // Every handle on the connection is gone by now, so removing it leaves
    // nothing behind.
    QSqlDatabase::removeDatabase(connectionName);
    consoleOut(QString());
    return opened;
}
