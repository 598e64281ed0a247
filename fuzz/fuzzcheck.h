// Support shared by the fuzz targets: the input bytes as text, and the check
// that ends the run when a promise is broken, saying which, so that libFuzzer
// keeps the input that broke it.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

inline QByteArray fuzzBytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

inline QString fuzzText(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

// detail shows what was found, in UTF-8.
[[noreturn]] inline void fuzzFailure(const char *promise, const QString &detail)
{
    std::fprintf(stderr, "\nBROKEN: %s\n%s\n", promise, detail.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

inline void fuzzCheck(bool kept, const char *promise, const QString &detail = QString())
{
    if (!kept)
        fuzzFailure(promise, detail);
}

// The same with the detail made only when the promise is broken, for checks
// made many times per input.
template <typename Detail, std::enable_if_t<std::is_invocable_r_v<QString, Detail &>, int> = 0>
void fuzzCheck(bool kept, const char *promise, Detail &&detail)
{
    if (!kept)
        fuzzFailure(promise, detail());
}
