// Build tool: turns a readable UTF-8 text (LF line ends) into the Windows-1251,
// CR LF form the program carries.  Refuses a text that Windows-1251 cannot
// hold, so no character is silently replaced in a shipped resource.
#include <QFile>
#include <QTextCodec>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <utf-8 source> <windows-1251 output>\n", argv[0]);
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], qPrintable(in.errorString()));
        return 1;
    }
    QTextCodec::ConverterState utf8State;
    const QByteArray raw = in.readAll();
    QString text = QTextCodec::codecForName("UTF-8")->toUnicode(raw.constData(), int(raw.size()), &utf8State);
    if (utf8State.invalidChars > 0) {
        std::fprintf(stderr, "%s: not valid UTF-8\n", argv[1]);
        return 1;
    }
    text.remove(QLatin1Char('\r'));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));

    QTextCodec *cp1251 = QTextCodec::codecForName("windows-1251");
    if (!cp1251->canEncode(text)) {
        std::fprintf(stderr, "%s: holds characters that Windows-1251 cannot encode\n", argv[1]);
        return 1;
    }
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(cp1251->fromUnicode(text)) < 0) {
        std::fprintf(stderr, "%s: %s\n", argv[2], qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
