/*
 * Drives a drawing library whose functions are looked up by name at run time. setLibrary stops and
 * unloads what was loaded, stores the path and goes through loadlib, which either fills every slot
 * of exports_ or leaves them all null. The other calls test loaded_ first and then cast a slot to
 * its signature, so setLibrary or loadlib has to succeed before setup and start can reach the
 * library. Replacing the library or destroying the object calls stopDll before the code is
 * unloaded.
 */
#include "dbthread.h"

#include <QFileInfo>

#include <string>

namespace {

// The library in the current directory, without suffix: the loader adds the
// platform's own.
const QString defaultPath = QStringLiteral("./halvexdl");

// Every line the thread object logs itself carries this type.
const char ownLine = 'e';

using VoidCall = void (*)();
using Int32Call = qint32 (*)();
using SetupIniCall = void (*)(const char16_t *);
using SetCustomLogCall = void (*)(dbthread::LibraryLog);

// Call has to match the signature the library was built with: the cast checks nothing, and a call
// through another type is undefined behaviour.
template <typename Call>
Call as(QFunctionPointer function)
{
    return reinterpret_cast<Call>(function);
}

}  // namespace

dbthread::dbthread(QObject *parent) : QThread(parent), path_(defaultPath)
{
}

dbthread::~dbthread()
{
    unloadLibrary();
}

bool dbthread::setLibrary(const QString &libraryPath)
{
    // loadlib returns at once while loaded_ is true, so without this step the old library would
    // stay in use.
    unloadLibrary();
    path_ = libraryPath.isEmpty() ? defaultPath : libraryPath;
    return loadlib();
}

bool dbthread::loadlib()
{
    if (loaded_)
        return true;
    library_.setFileName(path_);
    bool opened = library_.load();
    // path_ itself changes to the default, so later "not loaded" lines name ./halvexdl and not the
    // path asked for. If path_ was the default already, the same name is simply tried again.
    if (!opened) {
        path_ = defaultPath;
        library_.setFileName(path_);
        opened = library_.load();
    }
    if (!opened) {
        writeLog(QStringLiteral("dbthread::loadlib: Не удалось загрузить библиотеку ") + path_ + QLatin1Char('!'),
                 ownLine);
        return false;
    }

    // The slots of Exports in the order in which the library names them.
    static const struct
    {
        const char *name;
        // A pointer to member, so that the one static table serves the exports_ of any object.
        QFunctionPointer Exports::*slot;
    } table[] = {
        {"startDll", &Exports::startDll},
        {"stopDll", &Exports::stopDll},
        {"setupA", &Exports::setupA},
        {"setupW", &Exports::setupW},
        {"setupIniA", &Exports::setupIniA},
        {"setupIniW", &Exports::setupIniW},
        {"run", &Exports::run},
        {"isDrawingHtml", &Exports::isDrawingHtml},
        {"setNeedDBReload", &Exports::setNeedDBReload},
        {"isDBError", &Exports::isDBError},
        {"l_getHVXS", &Exports::l_getHVXS},
        {"getHVXS", &Exports::getHVXS},
        {"l_getHVXSSql", &Exports::l_getHVXSSql},
        {"getHVXSSql", &Exports::getHVXSSql},
        {"lastNG", &Exports::lastNG},
        {"l_getStatStr", &Exports::l_getStatStr},
        {"getStatStr", &Exports::getStatStr},
        {"setCustomLog", &Exports::setCustomLog},
        {"stas_count", &Exports::stas_count},
        {"l_stas_at_sta", &Exports::l_stas_at_sta},
        {"stas_at_sta", &Exports::stas_at_sta},
        {"stas_at_ly", &Exports::stas_at_ly},
        {"set_stas_at_ly", &Exports::set_stas_at_ly},
        {"stas_at_lcs_count", &Exports::stas_at_lcs_count},
        {"l_stas_at_lcs_at_lcode", &Exports::l_stas_at_lcs_at_lcode},
        {"stas_at_lcs_at_lcode", &Exports::stas_at_lcs_at_lcode},
        {"stas_at_lcs_at_chs_count", &Exports::stas_at_lcs_at_chs_count},
        {"l_stas_at_lcs_at_chs_at_chan", &Exports::l_stas_at_lcs_at_chs_at_chan},
        {"stas_at_lcs_at_chs_at_chan", &Exports::stas_at_lcs_at_chs_at_chan},
        {"stas_at_lcs_at_chs_at_spshs", &Exports::stas_at_lcs_at_chs_at_spshs},
        {"stas_at_lcs_at_chs_at_spshslen", &Exports::stas_at_lcs_at_chs_at_spshslen},
        {"stas_at_lcs_at_chs_at_trs_count", &Exports::stas_at_lcs_at_chs_at_trs_count},
        {"stas_at_lcs_at_chs_at_trs_at_checktime", &Exports::stas_at_lcs_at_chs_at_trs_at_checktime},
        {"stas_at_lcs_at_chs_at_trs_at_flags", &Exports::stas_at_lcs_at_chs_at_trs_at_flags},
    };
    static_assert(sizeof(table) / sizeof(table[0]) == 34, "the library has 34 mandatory exports");

    QStringList errors;
    for (const auto &entry : table) {
        // gpa has unloaded the library when it returns false, and a further resolve would make
        // QLibrary load it again.
        if (!gpa(library_, entry.name, exports_.*entry.slot, errors))
            break;
    }
    if (!errors.isEmpty()) {
        // Slots filled before the missing one point into unloaded code: with stopDll missing,
        // startDll had already been resolved.
        exports_ = Exports();
        for (const QString &error : errors)
            writeLog(error, ownLine);
        return false;
    }
    loaded_ = true;
    // The result is dropped, so loadlib returns true whatever startDll reports.
    as<Int32Call>(exports_.startDll)();
    return true;
}

bool dbthread::gpa(QLibrary &lib, const char *name, QFunctionPointer &slot, QStringList &errors)
{
    slot = lib.resolve(name);
    if (slot)
        return true;
    const QString fileName = QFileInfo(lib.fileName()).fileName();
    lib.unload();
    errors << QStringLiteral("Обязательная функция ") + QLatin1String(name)
                  + QStringLiteral(" не найдена в библиотеке ") + fileName + QLatin1Char('!');
    return false;
}

void dbthread::setCustomLog(LibraryLog callback)
{
    if (loaded_)
        as<SetCustomLogCall>(exports_.setCustomLog)(callback);
    else
        logNotLoaded("setCustomLog");
}

void dbthread::setup(const QString &iniPath)
{
    if (!loaded_) {
        logNotLoaded("setup");
        return;
    }
    // The library gets a copy of its own, freed once the call returns.
    const std::u16string copy = iniPath.toStdU16String();
    // An empty path arrives as a pointer to a lone terminator, not as null.
    as<SetupIniCall>(exports_.setupIniW)(copy.c_str());
}

// Runs on the new thread after start(); there is no event loop, so the thread ends when the
// library's run returns.
void dbthread::run()
{
    if (loaded_)
        as<VoidCall>(exports_.run)();
    else
        logNotLoaded("run");
}

// Without a library the answer is false and, unlike in setup, no line is logged, so polling does
// not fill the log.
bool dbthread::isDrawingHtml()
{
    return loaded_ && as<Int32Call>(exports_.isDrawingHtml)() != 0;
}

bool dbthread::isDBError()
{
    return loaded_ && as<Int32Call>(exports_.isDBError)() != 0;
}

// Runs on the calling thread, which is the drawing thread when run finds no library, so hostLog_
// has to cope with calls from both threads.
void dbthread::writeLog(const QString &text, char type)
{
    if (hostLog_)
        hostLog_(text, type);
    emit logg(text, type);
}

void dbthread::unloadLibrary()
{
    if (!loaded_)
        return;
    // stopDll is code inside the library, so it has to run before unload; the slots are cleared
    // afterwards because they would dangle.
    as<VoidCall>(exports_.stopDll)();
    library_.unload();
    exports_ = Exports();
    loaded_ = false;
}

void dbthread::logNotLoaded(const char *operation)
{
    writeLog(QStringLiteral("dbthread::") + QLatin1String(operation) + QStringLiteral(": Библиотека ") + path_
                 + QStringLiteral(" не загружена!"),
             ownLine);
}
