// Test support: sends the process's standard output into a file for the
// lifetime of the object, so tests can compare the console bytes exactly.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>
#include <unistd.h>

class CapturedStdout
{
public:
    explicit CapturedStdout(const QString &path) : path_(path)
    {
        std::fflush(stdout);
        saved_ = dup(fileno(stdout));
        FILE *target = std::fopen(QFile::encodeName(path).constData(), "wb");
        dup2(fileno(target), fileno(stdout));
        std::fclose(target);
    }
    ~CapturedStdout() { restore(); }
    CapturedStdout(const CapturedStdout &) = delete;
    CapturedStdout &operator=(const CapturedStdout &) = delete;

    // Ends the capture and returns what was written.
    QByteArray bytes()
    {
        restore();
        QFile file(path_);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stdout);
        dup2(saved_, fileno(stdout));
        close(saved_);
        saved_ = -1;
    }
    QString path_;
    int saved_ = -1;
};
