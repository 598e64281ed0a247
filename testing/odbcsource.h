// What the test databases share in meeting ODBC: a private odbc.ini and
// odbcinst.ini in one folder, named to unixODBC by two environment
// variables, and the SQL literals that every database of the tests writes
// alike.
#pragma once

#include <QFile>
#include <QMap>
#include <QString>
#include <QVariant>

// The variables that make unixODBC read the files in odbcDir.
inline QMap<QString, QString> odbcEnvironment(const QString &odbcDir)
{
    return {{QStringLiteral("ODBCINI"), odbcDir + QLatin1String("/odbc.ini")},
            {QStringLiteral("ODBCSYSINI"), odbcDir}};
}

// Sets those variables in this process, for QODBC connections of the test.
inline void useOdbcEnvironment(const QMap<QString, QString> &variables)
{
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        qputenv(it.key().toLocal8Bit().constData(), QFile::encodeName(it.value()));
}

// NULL or a number (int, long long or double) as an SQL literal into
// *literal; false for any other value, whose literal each database writes its
// own way.
inline bool plainLiteral(const QVariant &value, QString *literal)
{
    if (value.isNull()) {
        *literal = QStringLiteral("NULL");
        return true;
    }
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        *literal = QString::number(value.toLongLong());
        return true;
    case QMetaType::Double:
        // 17 digits give the double back exactly.
        *literal = QString::number(value.toDouble(), 'g', 17);
        return true;
    default:
        return false;
    }
}
