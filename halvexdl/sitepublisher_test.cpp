// Replacing the site as a whole: a first site, a site replacing an older one
// (old files gone, nothing left beside it), a site that fails half-way (the
// old one untouched), a directory that is no site (refused, untouched), and
// an output directory reached through a link.
#include "halvexdl/sitepublisher.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Hidden entries are listed because both the mark and a leftover staging directory begin with a
// dot. Sorting by name makes the result comparable with a fixed list.
QStringList entries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray content(const QString &path)
{
    QFile file(path);
    // The marker text tells a file that cannot be opened from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Runs a whole publication with its own publisher. That is destroyed on return, so after a failure
// the staging directory is already removed when the caller looks at the disk.
bool publish(const QString &output, const QMap<QString, QByteArray> &files, QString *error)
{
    SitePublisher site(output);
    if (!site.begin(error))
        return false;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (!site.write(it.key(), it.value(), error))
            return false;
    }
    return site.commit(error);
}

}  // namespace

// Each test works in a temporary directory of its own, so none depends on what another left or on
// their order.
class SitePublisherTest : public QObject
{
    Q_OBJECT

private slots:
    void firstThenReplaced()
    {
        QTemporaryDir dir;
        // The parent "www" does not exist yet, so the first publication also covers its creation
        // by begin.
        const QString output = dir.filePath(QStringLiteral("www/stats"));
        QString error;
        QVERIFY2(publish(output, {{"index.html", "one"}, {"sta_A.html", "a"}}, &error), qPrintable(error));
        QCOMPARE(entries(output), (QStringList{".halvexdl-site", "index.html", "sta_A.html"}));

        QVERIFY2(publish(output, {{"index.html", "two"}, {"sta_B.html", "b"}}, &error), qPrintable(error));
        // sta_A.html must be gone: the second site replaces the directory and is not merged into
        // it.
        QCOMPARE(entries(output), (QStringList{".halvexdl-site", "index.html", "sta_B.html"}));
        QCOMPARE(content(output + QLatin1String("/index.html")), QByteArray("two"));
        // Nothing of the work is left beside the site.
        QCOMPARE(entries(dir.filePath(QStringLiteral("www"))), QStringList{"stats"});
    }

    void failureKeepsTheOldSite()
    {
        QTemporaryDir dir;
        const QString output = dir.filePath(QStringLiteral("stats"));
        QString error;
        QVERIFY(publish(output, {{"index.html", "old"}}, &error));
        {
            // The inner block ends the publisher's life without a commit, so its destructor has
            // run before the checks below.
            SitePublisher site(output);
            QVERIFY(site.begin(&error));
            QVERIFY(site.write(QStringLiteral("index.html"), "new", &error));
            // A name that cannot be a file in the new directory.
            QVERIFY(!site.write(QStringLiteral("no/such/dir.html"), "x", &error));
            // The staging directory has no subdirectory "no", so the open in write fails and the
            // text comes from QFile.
            QVERIFY(!error.isEmpty());
        }
        QCOMPARE(content(output + QLatin1String("/index.html")), QByteArray("old"));
        // Shows that the half-written staging directory was removed as well.
        QCOMPARE(entries(dir.path()), QStringList{"stats"});
    }

    void refusesWhatIsNoSite_data()
    {
        QTest::addColumn<bool>("asFile");
        QTest::newRow("directory with files") << false;
        QTest::newRow("a file") << true;
    }
    void refusesWhatIsNoSite()
    {
        QFETCH(bool, asFile);
        QTemporaryDir dir;
        const QString output = dir.filePath(QStringLiteral("stats"));
        // The file that must survive: the output path itself in one row, a file inside the output
        // directory in the other.
        const QString kept = asFile ? output : output + QLatin1String("/halvex.ini");
        if (!asFile)
            QVERIFY(QDir().mkpath(output));
        QFile file(kept);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[SYSTEM]\n");
        file.close();

        QString error;
        QVERIFY(!publish(output, {{"index.html", "x"}}, &error));
        // The message is checked so that a failure for another reason, such as a parent that
        // cannot be created, does not pass as the refusal.
        QVERIFY(error.contains(QLatin1String("not a statistics site")));
        QCOMPARE(content(kept), QByteArray("[SYSTEM]\n"));
        // begin refuses before it makes a staging directory, so nothing may appear beside the
        // output.
        QCOMPARE(entries(dir.path()), QStringList{"stats"});
    }

    void emptyDirectoryIsTaken()
    {
        QTemporaryDir dir;
        const QString output = dir.filePath(QStringLiteral("stats"));
        // An existing but empty directory carries no mark, yet begin accepts it; commit then finds
        // both names present, unlike for a first site.
        QVERIFY(QDir().mkpath(output));
        QString error;
        QVERIFY2(publish(output, {{"index.html", "x"}}, &error), qPrintable(error));
        QCOMPARE(content(output + QLatin1String("/index.html")), QByteArray("x"));
    }

    void linkLeadsToTheSite()
    {
        QTemporaryDir dir;
        const QString real = dir.filePath(QStringLiteral("real"));
        const QString link = dir.filePath(QStringLiteral("stats"));
        QString error;
        QVERIFY(publish(real, {{"index.html", "old"}}, &error));
        QVERIFY(QFile::link(real, link));
        QVERIFY2(publish(link, {{"index.html", "new"}}, &error), qPrintable(error));
        // Had commit renamed onto the link's own name, a directory would now stand in its place.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(content(real + QLatin1String("/index.html")), QByteArray("new"));
        // The staging directory is made beside the real directory, which here shares its parent
        // with the link, so one listing covers both.
        QCOMPARE(entries(dir.path()), (QStringList{"real", "stats"}));
    }
};

// No application object is created; the file and directory classes used here work without an event
// loop.
QTEST_APPLESS_MAIN(SitePublisherTest)
#include "sitepublisher_test.moc"
