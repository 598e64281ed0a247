// The thread object of the statistics drawing: loads the drawing library
// halvexdl, resolves its 34 exports (all mandatory), hands it the ini file and
// a log callback, and runs it on a thread of its own.  Nothing is called in a
// library that is not loaded; such calls log one line instead.
#pragma once

#include <QLibrary>
#include <QString>
#include <QStringList>
#include <QThread>

// Signatures of the exports that the host calls (plain C functions):
//   qint32 startDll(void)          result unused
//   void   stopDll(void)
//   void   setupIniW(const char16_t *iniPath)
//   void   run(void)
//   qint32 isDrawingHtml(void)
//   qint32 isDBError(void)
//   void   setCustomLog(void (*callback)(const char16_t *text, qint32 value))
// The other exports are only resolved.
class dbthread : public QThread
{
    Q_OBJECT

public:
    // The host's line printer, and the library's log callback (zero-terminated
    // UTF-16 text and a 32-bit value).
    using HostLog = void (*)(const QString &text, char type);
    using LibraryLog = void (*)(const char16_t *text, qint32 value);

    explicit dbthread(QObject *parent = nullptr);
    // Calls stopDll and unloads a loaded library.  The thread must have ended.
    ~dbthread() override;

    // Unloads a loaded library (after stopDll) and loads libraryPath, or the
    // default "./halvexdl" when it is empty; the result of loadlib.
    bool setLibrary(const QString &libraryPath);
    // True when the library is loaded with all exports resolved; startDll has
    // then been called.  A path that does not load falls back to "./halvexdl".
    bool loadlib();
    void setCustomLog(LibraryLog callback);
    void setup(const QString &iniPath);
    bool isDrawingHtml();
    bool isDBError();
    // Hands the line to hostLog_ when set, then emits logg.
    void writeLog(const QString &text, char type);

    // Null until the host sets it.
    HostLog hostLog_ = nullptr;

signals:
    void logg(QString s, char tp);

protected:
    void run() override;

private:
    // The library's exports in the order they are resolved; valid only while
    // the library is loaded.
    struct Exports
    {
        QFunctionPointer startDll = nullptr;
        QFunctionPointer stopDll = nullptr;
        QFunctionPointer setupA = nullptr;
        QFunctionPointer setupW = nullptr;
        QFunctionPointer setupIniA = nullptr;
        QFunctionPointer setupIniW = nullptr;
        QFunctionPointer run = nullptr;
        QFunctionPointer isDrawingHtml = nullptr;
        QFunctionPointer setNeedDBReload = nullptr;
        QFunctionPointer isDBError = nullptr;
        QFunctionPointer l_getHVXS = nullptr;
        QFunctionPointer getHVXS = nullptr;
        QFunctionPointer l_getHVXSSql = nullptr;
        QFunctionPointer getHVXSSql = nullptr;
        QFunctionPointer lastNG = nullptr;
        QFunctionPointer l_getStatStr = nullptr;
        QFunctionPointer getStatStr = nullptr;
        QFunctionPointer setCustomLog = nullptr;
        QFunctionPointer stas_count = nullptr;
        QFunctionPointer l_stas_at_sta = nullptr;
        QFunctionPointer stas_at_sta = nullptr;
        QFunctionPointer stas_at_ly = nullptr;
        QFunctionPointer set_stas_at_ly = nullptr;
        QFunctionPointer stas_at_lcs_count = nullptr;
        QFunctionPointer l_stas_at_lcs_at_lcode = nullptr;
        QFunctionPointer stas_at_lcs_at_lcode = nullptr;
        QFunctionPointer stas_at_lcs_at_chs_count = nullptr;
        QFunctionPointer l_stas_at_lcs_at_chs_at_chan = nullptr;
        QFunctionPointer stas_at_lcs_at_chs_at_chan = nullptr;
        QFunctionPointer stas_at_lcs_at_chs_at_spshs = nullptr;
        QFunctionPointer stas_at_lcs_at_chs_at_spshslen = nullptr;
        QFunctionPointer stas_at_lcs_at_chs_at_trs_count = nullptr;
        QFunctionPointer stas_at_lcs_at_chs_at_trs_at_checktime = nullptr;
        QFunctionPointer stas_at_lcs_at_chs_at_trs_at_flags = nullptr;
    };

    // Resolves one mandatory export into slot; when it is missing, unloads the
    // library and appends the error line.
    static bool gpa(QLibrary &library, const char *name, QFunctionPointer &slot, QStringList &errors);
    void unloadLibrary();
    void logNotLoaded(const char *operation);

    QString path_;
    QLibrary library_;
    Exports exports_;
    // Set only once every export is resolved and startDll has been called.
    bool loaded_ = false;
};
