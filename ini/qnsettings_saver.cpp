// A second process for the settings store's tests: loads the ini file once
// and saves it over and over, the [A] writer key alternating between
// <tag>0 and <tag>1 and the padding key holding <size> copies of <tag>.
// Usage: qnsettings_saver <ini file> <tag> <size> <rounds>.  Exit code 0
// when every save succeeded; otherwise 1, the first error on stderr.
#include "ini/qnsettings.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: qnsettings_saver <ini file> <tag> <size> <rounds>\n");
        return 2;
    }
    const QString tag = args[2];
    const int size = args[3].toInt();
    const int rounds = args[4].toInt();
    QNSettings store(args[1], QNSettings::ReadWrite);
    if (!store.isOk()) {
        std::fprintf(stderr, "load: %s\n", qPrintable(store.lastErrorText()));
        return 1;
    }
    store.setValue(QStringLiteral("A/padding"), tag.repeated(size));
    int failed = 0;
    for (int round = 0; round < rounds; ++round) {
        store.setValue(QStringLiteral("A/writer"), tag + QString::number(round % 2));
        if (!store.save() && failed++ == 0)
            std::fprintf(stderr, "save: %s\n", qPrintable(store.lastErrorText()));
    }
    return failed == 0 ? 0 : 1;
}
