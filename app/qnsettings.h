// QNSettings: the program's own ini-file store.  Keeps the whole file in
// memory as ordered sections of ordered lines, so comments, unknown keys and
// order survive a rewrite; sections and keys are found without regard to
// letter case; the file is rewritten only when something changed, and the
// rewrite replaces the old file atomically.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

class QNSettings : public QObject
{
public:
    QNSettings(const QString &fileName, bool readOnly, QObject *parent = nullptr);
    ~QNSettings() override;

    bool isOk() const;
    QString fileName() const;
    QString lastErrorText() const;

    void setGroup(const QString &name);
    void clearGroup();

    bool contains(const QString &path) const;
    QVariant value(const QString &path, const QVariant &defaultValue = QVariant());
    void setValue(const QString &path, const QVariant &value);

    bool load();
    bool save();

private:
    // Filled in by the implementation.
};
