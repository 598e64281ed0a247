// Message lookup: the one way to get a user-visible text.  A key ("0".."58",
// "done", "failed") is looked up in the message resource of the run's
// language and its ###0###..###2### placeholders are filled.  Never fails:
// a problem is printed and "tra: error!" returned in place of the text.
#pragma once

#include <QString>

QString tra(const QString &key);
QString tra(const QString &key, const QString &arg0);
QString tra(const QString &key, const QString &arg0, const QString &arg1);
QString tra(const QString &key, const QString &arg0, const QString &arg1, const QString &arg2);
