// Taking a station's findings back: the main ini file holds exactly what it
// held before the run wrote the marks and states of those channels.
#include "check/warnings.h"
#include "ini/qnsettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A main ini file in a temporary directory.
class IniFile
{
public:
    explicit IniFile(const QByteArray &text) : path_(dir_.filePath("halvex.ini"))
    {
        QFile file(path_);
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    }
    QString path() const { return path_; }
    QByteArray bytes() const
    {
        QFile file(path_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir dir_;
    QString path_;
};

// The file's lines without line ends and blank lines: how the store lays out
// line ends and the blank lines between sections is its own affair.
QStringList contentLines(const QByteArray &bytes)
{
    QStringList lines;
    for (QString line : QString::fromLatin1(bytes).split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

struct ChannelWrite
{
    QString markKey;
    QString mark;   // what this run writes
    QString state;
};

// Writes the marks as the channel check does, noting first what the ini held.
StationWarnings writeFindings(QNSettings &ini, const QString &sta, const QList<ChannelWrite> &writes)
{
    StationWarnings station;
    station.sta = sta;
    for (const ChannelWrite &write : writes) {
        StoredMark before{sta, write.markKey, {}, {}};
        const QString stateKey = write.markKey + "_TYPE";
        before.mark = ini.text(sta, write.markKey);
        before.state = ini.text(sta, stateKey);
        station.findings << Finding{write.markKey.section(':', 0, 0), write.markKey.section(':', 1), 0.0,
                                    FindingKind::NoData, before};
        ini.setValue(sta, write.markKey, write.mark);
        ini.setValue(sta, stateKey, write.state);
    }
    return station;
}

}  // namespace

class WarningsTest : public QObject
{
    Q_OBJECT

private slots:
    void takeBack_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("sta");
        QTest::addColumn<QStringList>("writes");  // markKey=mark=state

        const QByteArray marks = "[SYSTEM]\r\nTO=ops@nelta\r\n\r\n[OBN]\r\n; kept by hand\r\n"
                                 "BHZ:00=1232000000.5\r\nBHZ:00_TYPE=1\r\nHHZ:=garbage\r\nHHZ:_TYPE=x\r\n";
        QTest::newRow("texts come back as they were, unreadable ones too")
            << marks << "OBN" << QStringList{"BHZ:00=1232020800.25=0", "HHZ:=1232020800.25=0"};
        QTest::newRow("keys that were absent go, with their section")
            << marks << "KIV" << QStringList{"BHZ:10=1232020800.25=0", "BHZ:=1232020800.25=2"};
        QTest::newRow("a mark without its state")
            << QByteArray("[OBN]\r\nBHZ:00=1232000000\r\n") << "OBN" << QStringList{"BHZ:00=1232020800.25=0"};
        QTest::newRow("a key recorded twice gets its text from before the run")
            << marks << "OBN" << QStringList{"BHZ:00=1232020800.25=0", "BHZ:00=1232020801.5=2"};
        QTest::newRow("station section found without regard to case")
            << marks << "obn" << QStringList{"bhz:00=1232020800.25=0"};
    }
    void takeBack()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, sta);
        QFETCH(QStringList, writes);

        IniFile file(before);
        {
            QNSettings ini(file.path(), QNSettings::ReadWrite);
            QVERIFY(ini.isOk());
            QList<ChannelWrite> channelWrites;
            for (const QString &write : writes)
                channelWrites << ChannelWrite{write.section('=', 0, 0), write.section('=', 1, 1),
                                              write.section('=', 2, 2)};
            const StationWarnings station = writeFindings(ini, sta, channelWrites);
            takeBackFindings(ini, station);
            QVERIFY(ini.save());
        }
        QCOMPARE(contentLines(file.bytes()), contentLines(before));
    }

    // A channel whose codes could not be kept in the ini has nothing there
    // to take back; its key, should the ini hold one, is left alone.
    void channelsNotKeptAreLeftAlone()
    {
        const QByteArray before = "[OBN]\r\nBHZ:00=1232000000.5\r\nBHZ:00_TYPE=1\r\n";
        IniFile file(before);
        {
            QNSettings ini(file.path(), QNSettings::ReadWrite);
            QVERIFY(ini.isOk());
            StationWarnings station;
            station.sta = "OBN";
            station.findings << Finding{"BHZ", QString("00"), 0.0, FindingKind::NoData, std::nullopt}
                             << Finding{"B\nZ", QString("00"), 0.0, FindingKind::NoData, std::nullopt};
            takeBackFindings(ini, station);
            QVERIFY(ini.save());
        }
        QCOMPARE(contentLines(file.bytes()), contentLines(before));
    }

    // Only the recorded channels go back: another channel's new mark stays.
    void otherChannelsKeepTheirNewMarks()
    {
        IniFile file("[OBN]\r\nBHZ:00=1232000000.5\r\nBHZ:00_TYPE=1\r\n");
        {
            QNSettings ini(file.path(), QNSettings::ReadWrite);
            QVERIFY(ini.isOk());
            const StationWarnings station = writeFindings(ini, "OBN", {{"BHZ:00", "1232020800.25", "0"}});
            ini.setValue("OBN/LHZ:00", "1232020800.25");
            ini.setValue("OBN/LHZ:00_TYPE", "1");
            takeBackFindings(ini, station);
            QVERIFY(ini.save());
        }
        QNSettings reread(file.path(), QNSettings::ReadOnly);
        QCOMPARE(reread.value("OBN/BHZ:00").toString(), QString("1232000000.5"));
        QCOMPARE(reread.value("OBN/BHZ:00_TYPE").toString(), QString("1"));
        QCOMPARE(reread.value("OBN/LHZ:00").toString(), QString("1232020800.25"));
        QCOMPARE(reread.value("OBN/LHZ:00_TYPE").toString(), QString("1"));
    }

    // A quiet finding went in no mail: its channel keeps what this run
    // wrote, while the mailed one beside it goes back.
    void quietFindingsStay()
    {
        IniFile file("[OBN]\r\nBHZ:00=1232000000.5\r\nBHZ:00_TYPE=1\r\nHHZ:00=1232000000.5\r\nHHZ:00_TYPE=1\r\n");
        {
            QNSettings ini(file.path(), QNSettings::ReadWrite);
            QVERIFY(ini.isOk());
            StationWarnings station =
                writeFindings(ini, "OBN", {{"BHZ:00", "1232020800.25", "0"}, {"HHZ:00", "1232000000.5", "0"}});
            station.findings[1].quiet = Silence{};
            takeBackFindings(ini, station);
            QVERIFY(ini.save());
        }
        QNSettings reread(file.path(), QNSettings::ReadOnly);
        QCOMPARE(reread.value("OBN/BHZ:00_TYPE").toString(), QString("1"));
        QCOMPARE(reread.value("OBN/HHZ:00").toString(), QString("1232000000.5"));
        QCOMPARE(reread.value("OBN/HHZ:00_TYPE").toString(), QString("0"));
    }
};

QTEST_GUILESS_MAIN(WarningsTest)
#include "warnings_test.moc"
