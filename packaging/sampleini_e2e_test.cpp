// The sample ini file as it is installed (the package's configuration):
// it holds every option that the program reads from an ini file, each in
// its own section, and nothing else; and the program runs on it as shipped,
// only pointed at another data source, exactly as on an ini file that
// gives nothing but the stations.  The list of options comes from where the
// program and its help take them, so a new option that the sample lacks
// fails here.
#include "testing/neltadb.h"
#include "testing/runharness.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

QString sourceText(const QString &relative)
{
    QFile file(QStringLiteral(HALVEX_SOURCE_DIR "/") + relative);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QByteArray sampleIni()
{
    QFile file(QStringLiteral(HALVEX_SAMPLE_INI));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// "SECTION/KEY", upper case, as the ini file is matched without letter case.
QString iniKey(const QString &section, const QString &key)
{
    return section.toUpper() + QLatin1Char('/') + key.toUpper();
}

QStringList matches(const QString &text, const QString &pattern, int first, int second)
{
    QStringList keys;
    QRegularExpressionMatchIterator it = QRegularExpression(pattern).globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        keys << iniKey(match.captured(first), match.captured(second));
    }
    return keys;
}

// The keys the program reads, from its code: the merge list of the options
// taken behind the command line, the ini keys the driver takes itself
// (language, log), and the [SYSTEM] GROUPS of the station list; and the
// keys the drawing library reads from the same file ([STATS] and the
// program's own).  The warning intervals T1..T8 are read in a loop; the
// help names them.
QStringList keysInCode()
{
    const QString settings = sourceText(QStringLiteral("app/runsettings.cpp"));
    const QRegularExpressionMatch mergeList =
        QRegularExpression(QStringLiteral("mergeList\\[\\] = \\{(.*?)\\};"),
                           QRegularExpression::DotMatchesEverythingOption).match(settings);
    QStringList keys = matches(mergeList.captured(1), QStringLiteral("\\{\"(\\w+)\",\\s*\"(\\w+)\"\\}"), 1, 2);
    keys += matches(sourceText(QStringLiteral("app/driver.cpp")),
                    QStringLiteral("takeFromIni\\([^;]*?QStringLiteral\\(\"(\\w+)\"\\),\\s*QStringLiteral\\(\"(\\w+)\"\\)"), 1, 2);
    keys += matches(sourceText(QStringLiteral("app/stationsources.cpp")),
                    QStringLiteral("QStringLiteral\\(\"(\\w+)/(\\w+)\"\\)"), 1, 2);
    keys += matches(sourceText(QStringLiteral("halvexdl/drawsettings.cpp")),
                    QStringLiteral("(?:read|text)\\(\"(\\w+)\",\\s*\"(\\w+)\""), 1, 2);
    return keys;
}

// The keys the help gives: the option table of the general help (option,
// section), the "ini: [SECTION] KEY=" of each option's format, and the
// "  [SECTION] KEY, KEY  ..." lines of the keys the drawing library reads.
QStringList keysInHelp(const QString &help)
{
    QStringList keys;
    const QRegularExpression tableRow(QStringLiteral("^  -(\\w+)(?: \\.\\.\\. -(\\w+))?\\s+(SYSTEM|DATABASE|MAIL|LOG)\\s"),
                                      QRegularExpression::MultilineOption);
    QRegularExpressionMatchIterator rows = tableRow.globalMatch(help);
    while (rows.hasNext()) {
        const QRegularExpressionMatch row = rows.next();
        const QRegularExpressionMatch range = QRegularExpression(QStringLiteral("^t(\\d)$")).match(row.captured(1));
        if (!row.captured(2).isEmpty() && range.hasMatch()) {
            for (int n = range.captured(1).toInt(); n <= row.captured(2).mid(1).toInt(); ++n)
                keys << iniKey(row.captured(3), QStringLiteral("T") + QString::number(n));
        } else {
            keys << iniKey(row.captured(3), row.captured(1));
        }
    }
    const QRegularExpression formatIni(QStringLiteral("ini: \\[(\\w+)\\] (.*)$"), QRegularExpression::MultilineOption);
    QRegularExpressionMatchIterator lines = formatIni.globalMatch(help);
    while (lines.hasNext()) {
        const QRegularExpressionMatch line = lines.next();
        const QRegularExpressionMatch range =
            QRegularExpression(QStringLiteral("^([A-Z]+)(\\d)= \\.\\.\\. \\1(\\d)=")).match(line.captured(2));
        if (range.hasMatch()) {
            for (int n = range.captured(2).toInt(); n <= range.captured(3).toInt(); ++n)
                keys << iniKey(line.captured(1), range.captured(1) + QString::number(n));
            continue;
        }
        QRegularExpressionMatchIterator names = QRegularExpression(QStringLiteral("([A-Z][A-Z0-9_]*)=")).globalMatch(line.captured(2));
        while (names.hasNext())
            keys << iniKey(line.captured(1), names.next().captured(1));
    }
    const QRegularExpression drawingKeys(QStringLiteral("^  \\[(\\w+)\\] ([A-Z][A-Z0-9_]*(?:, [A-Z][A-Z0-9_]*)*)\\s"),
                                         QRegularExpression::MultilineOption);
    QRegularExpressionMatchIterator drawing = drawingKeys.globalMatch(help);
    while (drawing.hasNext()) {
        const QRegularExpressionMatch line = drawing.next();
        for (const QString &name : line.captured(2).split(QStringLiteral(", ")))
            keys << iniKey(line.captured(1), name);
    }
    return keys;
}

// Section and key of every option line of the sample, active (KEY=value)
// or commented out (;KEY=value), with the line's number.  The keys of
// [QUIET] name stations, not options.
QMap<QString, int> keysInSample(const QByteArray &sample)
{
    QMap<QString, int> keys;
    QString section;
    const QList<QByteArray> lines = sample.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromLatin1(lines.at(i));
        const QRegularExpressionMatch header = QRegularExpression(QStringLiteral("^\\[(\\w+)\\]$")).match(line);
        if (header.hasMatch()) {
            section = header.captured(1);
            continue;
        }
        const QRegularExpressionMatch option = QRegularExpression(QStringLiteral("^;?([A-Z][A-Z0-9_]*)=")).match(line);
        if (option.hasMatch() && section != QLatin1String("QUIET"))
            keys.insert(iniKey(section, option.captured(1)), i + 1);
    }
    return keys;
}

// The text of a help topic, between its two marker lines.
QString helpTopic(const QString &help, const QString &topic)
{
    const QString marker = QStringLiteral("\n###%1###\n").arg(topic);
    const qsizetype start = help.indexOf(marker);
    const qsizetype end = help.indexOf(marker, start + 1);
    return start < 0 || end < 0 ? QString() : help.mid(start + marker.size(), end - start - marker.size());
}

// The default that the help of -stini gives for a key of the drawing
// library ("  [STATS] DIR      the directory of the pages (default
// ./stats)"); empty when it gives none.
QString drawingDefault(const QString &help, const QString &section, const QString &key)
{
    const QRegularExpressionMatch line =
        QRegularExpression(QStringLiteral("^  \\[%1\\] %2 .*\\(default ([^)]*)\\)$").arg(section, key),
                           QRegularExpression::MultilineOption)
            .match(helpTopic(help, QStringLiteral("stini")));
    return line.captured(1);
}

// A console or log text with every digit replaced: two runs a moment apart
// differ only in their times.
QString withoutDigits(QString text)
{
    return text.replace(QRegularExpression(QStringLiteral("\\d")), QStringLiteral("#"));
}

}  // namespace

class SampleIniE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY2(!sampleIni().isEmpty(), HALVEX_SAMPLE_INI);
        // A station whose data keeps coming, and one whose data stopped a
        // week ago.
        const double now = QDateTime::currentSecsSinceEpoch();
        db = std::make_unique<NeltaDb>(dir.path(), QStringLiteral("halvex_sample"));
        QString error;
        QVERIFY2(db->create({{"OBN", "BHZ", QVariant()}, {"ANN", "BHZ", "00"}},
                            {{"OBN", "BHZ", QVariant(), now - 120, now - 60, 60},
                             {"ANN", "BHZ", "00", now - 7 * 86400, now - 7 * 86400 + 60, 60}},
                            &error),
                 qPrintable(error));
    }

    void namesEveryOptionInItsSection()
    {
        const QString help = sourceText(QStringLiteral("res/readme_en.txt"));
        const QStringList code = keysInCode();
        const QStringList fromHelp = keysInHelp(help);
        QVERIFY2(code.size() >= 30, qPrintable(code.join(QLatin1Char(' '))));
        QVERIFY2(fromHelp.size() >= 30, qPrintable(fromHelp.join(QLatin1Char(' '))));
        // What the code reads, the help documents in the same section.
        for (const QString &key : code) {
            const QString section = key.section(QLatin1Char('/'), 0, 0);
            const QString name = key.section(QLatin1Char('/'), 1);
            QVERIFY2(fromHelp.contains(key) || help.contains(QStringLiteral("[%1] %2=").arg(section, name)),
                     qPrintable(key + QStringLiteral(" is read by the program but not in the help")));
        }

        const QSet<QString> options = QSet<QString>(code.cbegin(), code.cend()) + QSet<QString>(fromHelp.cbegin(), fromHelp.cend());
        const QMap<QString, int> sample = keysInSample(sampleIni());
        for (const QString &key : options)
            QVERIFY2(sample.contains(key), qPrintable(key + QStringLiteral(" is missing from the sample ini")));
        for (auto it = sample.cbegin(); it != sample.cend(); ++it)
            QVERIFY2(options.contains(it.key()),
                     qPrintable(QStringLiteral("line %1: %2 is no option").arg(it.value()).arg(it.key())));
    }

    // An active line holds the default that the help gives for its option
    // (or, for the sender and the mail server, the build's own), except STA,
    // which has none, and STLIB, which names the installed library.
    void activeValuesAreTheDefaults()
    {
        const QString help = sourceText(QStringLiteral("res/readme_en.txt"));
        const QMap<QString, QString> builtIn{{"FROM", QStringLiteral(HALVEX_DEFAULT_FROM)},
                                             {"MS", QStringLiteral(HALVEX_DEFAULT_SMTP_HOST)}};
        int checked = 0;
        QString section;
        for (const QByteArray &line : sampleIni().split('\n')) {
            const QRegularExpressionMatch header =
                QRegularExpression(QStringLiteral("^\\[(\\w+)\\]$")).match(QString::fromLatin1(line));
            if (header.hasMatch())
                section = header.captured(1);
            const QRegularExpressionMatch option =
                QRegularExpression(QStringLiteral("^([A-Z][A-Z0-9_]*)=(.*)$")).match(QString::fromLatin1(line));
            if (!option.hasMatch() || option.captured(1) == QLatin1String("STA") || option.captured(1) == QLatin1String("STLIB"))
                continue;
            const QString key = option.captured(1);
            const QString value = option.captured(2);
            // The drawing library's own section: its defaults are in the
            // help of -stini.
            if (section == QLatin1String("STATS")) {
                QCOMPARE(value, drawingDefault(help, section, key));
                ++checked;
                continue;
            }
            const QRegularExpressionMatch stated = QRegularExpression(QStringLiteral("^Default:\\s+(.*)$"), QRegularExpression::MultilineOption)
                                                       .match(helpTopic(help, key.toLower()));
            QVERIFY2(stated.hasMatch(), qPrintable(key + QStringLiteral(": the help gives no default")));
            const QString defaultText = stated.captured(1);
            if (builtIn.contains(key))
                QVERIFY2(value == builtIn.value(key), qPrintable(key + QLatin1Char('=') + value));
            else if (value == QLatin1String("0") && defaultText.startsWith(QLatin1String("off")))
                ;  // a flag, off
            else if (value.isEmpty())
                QVERIFY2(defaultText.startsWith(QLatin1String("empty")), qPrintable(key + QStringLiteral("= against ") + defaultText));
            else  // "3145728 bytes (3 MB)", "en (English), ...": the value before the explanation
                QVERIFY2(defaultText.section(QStringLiteral(" ("), 0, 0).remove(QRegularExpression(QStringLiteral(" bytes$"))) == value,
                         qPrintable(key + QLatin1Char('=') + value + QStringLiteral(" against ") + defaultText));
            ++checked;
        }
        QVERIFY2(checked >= 15, qPrintable(QString::number(checked)));
    }

    void runsAsShipped()
    {
        const HalvexResult result = runOn(shippedIni());
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 0);
        const QString console = result.consoleText();
        QVERIFY2(console.contains(QStringLiteral("Connecting to 'halvex_sample' with user name 'nelta'... Done!\n")),
                 qPrintable(console));
        QVERIFY2(console.contains(QStringLiteral("Empties = 1")), qPrintable(console));
        QVERIFY2(console.contains(QStringLiteral("Station ANN, channel BHZ, location code 00")), qPrintable(console));
        QVERIFY(result.logText().contains(QStringLiteral("Halvex v1.5 stopping, log-file closing")));
        // The marks went into the ini file the run worked on.
        QVERIFY2(result.ini.contains("[ANN]") && result.ini.contains("BHZ:00_TYPE=0"), result.ini.constData());
    }

    void runsAsWithoutOptions()
    {
        const HalvexResult shipped = runOn(shippedIni());
        const HalvexResult bare = runOn("[SYSTEM]\nSTA=*\n[DATABASE]\nODBC=halvex_sample\n");
        QCOMPARE(shipped.exitCode, 0);
        QCOMPARE(bare.exitCode, 0);
        QCOMPARE(withoutDigits(shipped.consoleText()), withoutDigits(bare.consoleText()));
        QCOMPARE(withoutDigits(shipped.logText()), withoutDigits(bare.logText()));
    }

private:
    // The sample with the data source of the test instead of its own.
    QByteArray shippedIni() const
    {
        QByteArray ini = sampleIni();
        const qsizetype at = ini.indexOf("\nODBC=nelta\n");
        if (at < 0)
            return QByteArray();
        return ini.replace(at, 12, "\nODBC=halvex_sample\n");
    }

    HalvexResult runOn(const QByteArray &ini) const
    {
        HalvexRun run;
        run.iniText = ini;
        run.env.insert(db->environment());
        return runHalvex(run);
    }

    QTemporaryDir dir;
    std::unique_ptr<NeltaDb> db;
};

QTEST_GUILESS_MAIN(SampleIniE2eTest)
#include "sampleini_e2e_test.moc"
