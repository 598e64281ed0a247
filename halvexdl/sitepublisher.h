// Replaces the statistics site as a whole: the new files go into a fresh
// directory beside the output directory, which then takes the output
// directory's place in one rename, so a reader sees either the old site or
// the new one, never a mixture.  Nothing is written outside those two.
#pragma once

#include <QByteArray>
#include <QString>

class SitePublisher
{
public:
    explicit SitePublisher(const QString &outputDir);
    // Removes the new directory when commit was never reached or failed.
    ~SitePublisher();
    SitePublisher(const SitePublisher &) = delete;
    SitePublisher &operator=(const SitePublisher &) = delete;

    // Creates the output directory's parent when needed and the new
    // directory beside the output directory, as ".<name>.new-<random>",
    // marked as a site by a file of its own (".halvexdl-site").  Refuses an
    // output directory that is neither empty nor such a site, since the old
    // directory is deleted once replaced; a link is followed.
    bool begin(QString *error);
    // name is a plain file name, never a path.
    bool write(const QString &name, const QByteArray &content, QString *error);
    // Puts the new directory in the output directory's place and removes the
    // old site.  On Linux both directories are exchanged atomically; where
    // the file system cannot, the old directory is first renamed aside, so
    // for a moment there is no site at all, but never half a one.
    bool commit(QString *error);

    int filesWritten() const { return files; }
    QString outputPath() const { return output; }

private:
    QString output;   // absolute, cleaned
    QString staging;  // the new directory; empty until begin
    int files = 0;
};
